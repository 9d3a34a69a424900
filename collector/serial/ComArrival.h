#pragma once

#include <QByteArray>
#include <QList>

namespace rufwerk {

// The most text collected while waiting for a line end. A device set to the wrong speed, or line
// noise, may never send CR LF; past this the collected text is dropped.
inline constexpr qsizetype kComLineBufferLimit = 64 * 1024;

// Where one piece of a completed serial line goes, in the order the steps are listed.
enum class ComTarget {
    Queue,        // QueueReceivedText with link letter ' '
    PbxForward,   // SendToPbxForwardClients (port 5000)
    ForwardBuffer // one new row of the forward buffer (port 6000)
};

struct ComStep {
    ComTarget target;
    QByteArray text;

    friend bool operator==(const ComStep&, const ComStep&) = default;
};

struct ComArrivalResult {
    QList<ComStep> steps; // empty while no line end has arrived, or for a layout that is read and discarded
    bool lineCompleted = false; // the collected text held CR LF and was handed on (or discarded) and emptied
    qsizetype droppedBytes = 0; // collected text dropped because it passed kComLineBufferLimit without CR LF
};

// One arrival of received bytes: appends them to comLineBuffer and, once it holds CR LF, decides
// what is handed on for the layout of comMode (49 Siemens, 1 own layout, any other value nothing)
// and empties the buffer. Text after the first CR LF of an arrival goes along with that line.
// bufferOn: the "buffer" setting reads as 1.
[[nodiscard]] ComArrivalResult CollectComInput(QByteArray& comLineBuffer, const QByteArray& input,
                                               const QByteArray& comMode, bool bufferOn);

// What the collected text becomes when it is handed on as it stands, without waiting for its line
// end (the service stops): the same steps as for a completed line. Empties comLineBuffer; nothing
// is handed on when it is empty.
[[nodiscard]] QList<ComStep> HandOnComLineBuffer(QByteArray& comLineBuffer, const QByteArray& comMode,
                                                 bool bufferOn);

} // namespace rufwerk
