#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

namespace rufwerk {

class Clock;
struct ServiceSettings;

// The nightly job that deletes month files older than the retention period.

// Whether a tick at this time of day runs the job: t = whole part of (fraction of the day x 10000),
// computed exactly from whole seconds, must lie in 1583..1599 (03:47:58 to 03:50:23).
[[nodiscard]] bool RetentionWindowOpen(const QTime& timeOfDay);

// The months to keep before the current one: the numeric value of the setting, to the nearest
// whole number (halves to even); 1 or less (before rounding) means 120.
[[nodiscard]] bool RetentionNeedsDefault(const QByteArray& retentionMonths);
[[nodiscard]] int RetentionMonthCount(const QByteArray& retentionMonths);

// Months counted from year 0 (year * 12 + month - 1), so months outside 1..12 carry into the
// neighbouring years and any two month starts compare as numbers.
[[nodiscard]] qint64 MonthIndex(qint64 year, qint64 month);

// The month index of the first month that stays: m months before today's month.
[[nodiscard]] qint64 RetentionLimit(const QDate& today, int months);

// The month start a file name stands for: characters 1-2 the month, 3-6 the year, both plain
// digits. Nothing when they are no whole numbers (such a file always stays).
[[nodiscard]] std::optional<qint64> MonthIndexOfFileName(const QString& name);

class MonthFileRetention final {
public:
    // settings.RetentionMonths is read on every run and replaced by "120" when it is 1 or less;
    // the replacement stays for the rest of the process.
    // folder holds the month files (the service's own folder).
    MonthFileRetention(QString folder, ServiceSettings& settings, const Clock& clock);

    // Tick of the 60-second timer: runs the job inside the nightly window, does nothing outside.
    // Returns the names deleted on this tick.
    QStringList DBbereinigungtimer_Timer();

    // The job itself, whatever the time: deletes the regular files directly in the folder
    // whose names match "*tk.*" and whose month start lies before the limit. Symbolic links and
    // subfolders are never touched; a file that cannot be deleted stays for a later night.
    QStringList deleteExpiredMonthFiles();

private:
    QString m_folder;
    ServiceSettings& m_settings;
    const Clock& m_clock;
};

} // namespace rufwerk
