/*
 * Gathers serial bytes until a CR LF appears and turns the gathered text into an ordered list of
 * ComSteps for the caller to carry out; nothing here sends anything. CollectComInput either waits,
 * drops an overgrown buffer, or passes the whole buffer to HandOnComLineBuffer. The stop path also
 * calls HandOnComLineBuffer directly.
 */
#include "serial/ComArrival.h"

#include "TextNumber.h"
#include "serial/SiemensLines.h"

namespace rufwerk {

ComArrivalResult CollectComInput(QByteArray& comLineBuffer, const QByteArray& input,
                                 const QByteArray& comMode, bool bufferOn)
{
    ComArrivalResult result;
    comLineBuffer += input;
    // Without CR LF the text waits; only past the limit (65537 bytes or more) is all of it
    // dropped, and its size is reported.
    if (!comLineBuffer.contains("\r\n")) {
        if (comLineBuffer.size() > kComLineBufferLimit) {
            result.droppedBytes = comLineBuffer.size();
            comLineBuffer.clear();
        }
        return result;
    }

    result.lineCompleted = true;
    result.steps = HandOnComLineBuffer(comLineBuffer, comMode, bufferOn);
    return result;
}

QList<ComStep> HandOnComLineBuffer(QByteArray& comLineBuffer, const QByteArray& comMode, bool bufferOn)
{
    QList<ComStep> steps;
    if (comLineBuffer.isEmpty())
        return steps;
    // The buffer is emptied before the mode is checked, so it starts fresh for every mode.
    const QByteArray text = comLineBuffer;
    comLineBuffer.clear();

    const double mode = numericValue(comMode);
    // For a mode other than 49 or 1 no step is made, so the emptied text is discarded.
    if (mode == 49) {
        // Port 5000 and the forward buffer get the Siemens text as it came.
        steps.append({ComTarget::Queue, ConvertSiemensLine(text)});
        if (bufferOn)
            steps.append({ComTarget::ForwardBuffer, text});
        steps.append({ComTarget::PbxForward, text});
    } else if (mode == 1) {
        // The queue gets the line as received; the clients expect the network layout.
        const QByteArray moved = MoveIncomingLineNumber(text);
        steps.append({ComTarget::Queue, text});
        steps.append({ComTarget::PbxForward, moved});
        if (bufferOn)
            steps.append({ComTarget::ForwardBuffer, moved});
    }
    return steps;
}

} // namespace rufwerk
