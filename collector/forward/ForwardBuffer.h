#pragma once

#include <QByteArray>

namespace rufwerk {

// Raw chunks of the main system waiting for the clients of port 6000, oldest first.
// (Declaration of what other areas call; the whole class lives here.)
class ForwardBuffer {
public:
    // Appends one chunk as received as the newest row.
    void append(const QByteArray& chunk);
};

} // namespace rufwerk
