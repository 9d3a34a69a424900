// Any record line through the parse that the pump runs before storing.
#include "pump/RecordParse.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* modes[] = {"0", "1", "49", "2", "-1", "abc"};
    const QByteArray comMode = modes[data[0] % 6];
    const QByteArray line(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QDateTime now(QDate(2010, 12, 1), QTime((data[0] >> 3) % 24, 30, 15));
    const auto parsed = rufwerk::ParseRecordLine(line, comMode, now);
    if (parsed && parsed->access.daten[0].isEmpty())
        std::abort(); // a stored record always carries its line
    return 0;
}
