/*
 * Runs systemd-analyze security offline on one unit file and keeps its standard output, its
 * standard error and the overall exposure number parsed from the output. A run that takes longer
 * than 60 s is killed, and its error text goes into complaints.
 */
#include "UnitRating.h"

#include <QProcess>
#include <QRegularExpression>

namespace rufwerk::test {

UnitRating rateUnit(const QString& unitFile)
{
    UnitRating rating;
    QProcess analyze;
    analyze.start(QStringLiteral("systemd-analyze"),
                  {QStringLiteral("security"), QStringLiteral("--offline=yes"), QStringLiteral("--no-pager"),
                   unitFile});
    if (!analyze.waitForFinished(60000)) {
        analyze.kill();
        analyze.waitForFinished();
        rating.complaints = "systemd-analyze did not finish: " + analyze.errorString().toUtf8();
        return rating;
    }
    rating.output = analyze.readAllStandardOutput();
    rating.complaints = analyze.readAllStandardError();
    // Takes the number after the colon of the summary line; without that line, exposure keeps its
    // -1.
    static const QRegularExpression overall(QStringLiteral("Overall exposure level for .*: ([0-9.]+)"));
    const QRegularExpressionMatch match = overall.match(QString::fromUtf8(rating.output));
    if (match.hasMatch())
        rating.exposure = match.captured(1).toDouble();
    return rating;
}

} // namespace rufwerk::test
