#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk::test {

// systemd's own offline rating of a unit file ("systemd-analyze security --offline=yes").
struct UnitRating {
    double exposure = -1;  // 0.0 (best) to 10.0; -1 when no rating was printed
    QByteArray complaints; // what systemd said about the file while reading it (unknown keys ...)
    QByteArray output;     // the whole table, to show when a check fails
};

[[nodiscard]] UnitRating rateUnit(const QString& unitFile);

} // namespace rufwerk::test
