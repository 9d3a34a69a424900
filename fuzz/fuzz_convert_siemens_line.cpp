// Any serial text through the Siemens conversion and the line-number move.
#include "serial/SiemensLines.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (rufwerk::ConvertSiemensLine(text).size() != 83)
        std::abort(); // always a line of 83 characters
    if (rufwerk::MoveIncomingLineNumber(text).size() < text.size())
        std::abort(); // the move never shortens the text
    return 0;
}
