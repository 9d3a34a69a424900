#pragma once

#include <QString>
#include <functional>

namespace rufwerk {

class ForwardBuffer;
class ListenerArray;

inline constexpr char kBufferFileName[] = "buffer.dat";

// Hands each chunk of the forward buffer to exactly one client of port 6000, oldest chunk to the
// connected client with the lowest element, one chunk per client per tick. A chunk that a client
// could not take (not connected, too much unsent data, a failed send) stays in the buffer.
// Returns the number of chunks handed over.
int DrainForwardBuffer(ForwardBuffer& buffer, ListenerArray& clients);

// The timers of the forward buffer: the drain, the load 2 s after start and the save every tenth
// 60-second tick. The buffer, the clients and this object live as long as the host.
class BufferForwarding final {
public:
    // programFolder holds "buffer.dat". afterSaveStep runs on every 60-second tick after the save
    // step (the month-table job); it may be empty.
    BufferForwarding(ForwardBuffer& buffer, ListenerArray& clients, QString programFolder,
                     std::function<void()> afterSaveStep = {});

    // KvrBuffer, every 333 ms.
    void KvrBuffer_Timer();
    // bufferbackup, once 2 s after start: loads "buffer.dat" in front of the buffer. A missing,
    // unreadable or damaged file is not reported; of a damaged file the whole chunks before the
    // damage are taken. The caller switches the timer off.
    void bufferbackup_Timer();
    // bufferbackup_speichern, every 60 s: saves on every tenth tick, then runs the month-table job.
    void bufferbackup_speichern_Timer();

    // Saves the buffer to "buffer.dat" now (also when the service stops). The previous file stays
    // whole when this fails.
    [[nodiscard]] bool saveNow(QString* error = nullptr);
    // Whether the load step has run: until then the buffer lacks the file's chunks, and a save
    // would put the empty buffer over them.
    [[nodiscard]] bool loaded() const { return m_loaded; }

    [[nodiscard]] qint16 BufferSaveTicks() const { return m_bufferSaveTicks; }
    [[nodiscard]] QString bufferFilePath() const;
    void setAfterSaveStep(std::function<void()> job) { m_afterSaveStep = std::move(job); }

private:
    ForwardBuffer& m_buffer;
    ListenerArray& m_clients;
    QString m_programFolder;
    std::function<void()> m_afterSaveStep;
    qint16 m_bufferSaveTicks = 0;
    bool m_loaded = false;
};

} // namespace rufwerk
