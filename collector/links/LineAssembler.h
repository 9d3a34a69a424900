#pragma once

#include <QByteArray>

namespace rufwerk {

// Joins the pieces in which TCP delivers print lines. The text after the last line end (CR LF not
// protected by a backslash) of an arrival is held back and put in front of the next arrival of the
// same link, so a line split by the network is cut as one line and not stored as two broken records.
// An arrival that ends with a line end, with nothing held, passes exactly as received. What is held
// never grows beyond kMaxHeld: a longer run without a line end is passed on as it stands.
class LineAssembler final {
public:
    static constexpr qsizetype kMaxHeld = 64 * 1024;

    // The text to cut now (possibly empty); the rest stays held.
    [[nodiscard]] QByteArray feed(const QByteArray& arrival);
    // As feed, for an arrival whose whole lines are not wanted (the record queue would drop them):
    // only what the next arrival needs is kept, and the lines are never put together.
    void skip(const QByteArray& arrival);
    // Hands over what is held (no more data came for a while) and forgets it.
    [[nodiscard]] QByteArray flush();

    [[nodiscard]] const QByteArray& held() const { return m_held; }

private:
    [[nodiscard]] QByteArray take(const QByteArray& arrival, bool wanted);

    QByteArray m_held;
};

} // namespace rufwerk
