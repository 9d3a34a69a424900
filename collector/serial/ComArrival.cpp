#include "serial/ComArrival.h"

#include "TextNumber.h"
#include "serial/SiemensLines.h"

namespace rufwerk {

ComArrivalResult CollectComInput(QByteArray& comLineBuffer, const QByteArray& input,
                                 const QByteArray& comMode, bool bufferOn)
{
    ComArrivalResult result;
    comLineBuffer += input;
    if (!comLineBuffer.contains("\r\n")) {
        if (comLineBuffer.size() > kComLineBufferLimit) {
            result.droppedBytes = comLineBuffer.size();
            comLineBuffer.clear();
        }
        return result;
    }

    const QByteArray text = comLineBuffer;
    comLineBuffer.clear();
    result.lineCompleted = true;

    const double mode = numericValue(comMode);
    if (mode == 49) {
        // Port 5000 and the forward buffer get the Siemens text as it came.
        result.steps.append({ComTarget::Queue, ConvertSiemensLine(text)});
        if (bufferOn)
            result.steps.append({ComTarget::ForwardBuffer, text});
        result.steps.append({ComTarget::PbxForward, text});
    } else if (mode == 1) {
        // The queue gets the line as received; the clients expect the network layout.
        const QByteArray moved = MoveIncomingLineNumber(text);
        result.steps.append({ComTarget::Queue, text});
        result.steps.append({ComTarget::PbxForward, moved});
        if (bufferOn)
            result.steps.append({ComTarget::ForwardBuffer, moved});
    }
    return result;
}

} // namespace rufwerk
