#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <csignal>

namespace rufwerk {

// Hands one text to several sockets with one copy instead of one copy per socket: the text is
// written once into a pipe, and each socket is given the pipe's pages by reference (tee into a
// scratch pipe, then splice into the socket). Forwarding the main system's stream to many clients
// is bound by those copies, so this is what lets one event-loop thread keep up with them.
//
// A socket takes what it has room for without waiting; the caller writes the rest of the text the
// usual way. Every failure leaves the caller to write the whole text itself: the pipes are only a
// faster road to the same bytes, never the only one. Lives on one thread.
class PipeFanOut final {
public:
    // The size asked for each pipe: the largest text handed on this way.
    static constexpr qint64 kCapacity = 1024 * 1024;

    // Opens the pipes; isOpen() tells whether that worked.
    PipeFanOut();
    ~PipeFanOut();
    PipeFanOut(const PipeFanOut&) = delete;
    PipeFanOut& operator=(const PipeFanOut&) = delete;

    [[nodiscard]] bool isOpen() const { return m_sourceRead >= 0; }

    // Puts text in the pipe for the handTo() calls that follow. false (nothing loaded) when the
    // pipes are not open, the text is empty or larger than the pipes hold, or the write fails.
    [[nodiscard]] bool load(const QByteArray& text);
    // Gives the loaded text to the connected, non-blocking stream socket fd, as far as it takes it
    // now; returns how many bytes from the start of the text it took (0 to the text's size).
    [[nodiscard]] qint64 handTo(int fd);
    // Forgets the loaded text. Must follow every successful load(), on the same thread.
    void unload();

private:
    // Empties a pipe holding bytes; false when it could not (the pipes are then closed).
    bool drain(int readEnd, qint64 bytes);
    void closeAll();
    void holdBrokenPipeSignal();
    void releaseBrokenPipeSignal();

    int m_sourceRead = -1, m_sourceWrite = -1;   // holds the loaded text
    int m_scratchRead = -1, m_scratchWrite = -1; // one socket's reference copy at a time
    int m_discard = -1;                          // /dev/null, where leftovers are spliced to
    qint64 m_capacity = 0; // the largest text both pipes hold
    qint64 m_loaded = 0;
    sigset_t m_savedMask{};          // this thread's signal mask before load()
    bool m_signalHeld = false;       // SIGPIPE is held back until unload()
    bool m_brokenPipeWaited = false; // a SIGPIPE was waiting before it was held back
};

} // namespace rufwerk
