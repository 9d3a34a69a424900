#pragma once

#include <QtGlobal>

namespace rufwerk {

struct PaceLimits {
    // A client with more unsent bytes than this is behind.
    qint64 highWaterBytes = 1024 * 1024;
    // The slowest rate at which a client still counts as reading. Telephone systems send a few
    // hundred bytes a second; a client below this rate is stalled, not slow.
    qint64 floorBytesPerSecond = 1024 * 1024;
    // How long a client that is behind may go without taking the floor's worth of bytes.
    qint64 windowMs = 1000;
};

// How one forwarding client keeps up, judged from what the service still holds for it and what it
// has taken so far. A client that is behind but still reading holds the source: the service reads
// the source more slowly until the client has caught up, so a reader is never dropped whatever the
// sender's rate. A client that stops reading, or reads below the floor, holds the source for at most
// one window; after that the source goes on and the client meets its unsent-data bound alone.
// Plain logic: the caller passes the time and the counts.
class ClientPace final {
public:
    explicit ClientPace(PaceLimits limits = {}) : m_limits(limits) {}

    // Looks at the client at nowMs (a steady clock): unsent is what the service still holds for it,
    // taken how many bytes it has taken in all since it connected.
    void observe(qint64 nowMs, qint64 unsent, qint64 taken);

    // At the last observe: behind by more than the high-water mark.
    [[nodiscard]] bool isBehind() const { return m_behind; }
    // At the last observe: not behind, or behind and has taken the floor's worth of bytes (one
    // window at the floor rate) within the last window.
    [[nodiscard]] bool isReading() const { return m_reading; }
    // The source should wait for this client.
    [[nodiscard]] bool holdsSource() const { return m_behind && m_reading; }

private:
    [[nodiscard]] qint64 quantum() const { return m_limits.floorBytesPerSecond * m_limits.windowMs / 1000; }

    PaceLimits m_limits;
    bool m_seen = false;
    bool m_behind = false;
    bool m_reading = true;
    qint64 m_markMs = 0;    // the last time the client was caught up or took a quantum
    qint64 m_markTaken = 0; // its taken count at that time
};

} // namespace rufwerk
