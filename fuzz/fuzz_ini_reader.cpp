// Any settings-file bytes through the INI read rules.
#include "IniFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Two lower-case and two upper-case key names under one section; every value returned, found
    // or defaulted, must stay within kMaxValueLength and hold no NUL byte.
    for (const char* key : {"com", "PBX_IP", "sql_mode", "SQL_PW"}) {
        const QByteArray value = rufwerk::lookupIniValue(content, "Einstellungen", key, "dflt");
        if (value.size() > rufwerk::IniFile::kMaxValueLength || value.contains('\0'))
            std::abort();
    }
    return 0;
}
