/*
 * Decides when the nightly clean-up may run, and deletes the month files that fall before the
 * retention limit. The timer tick checks the time-of-day window first. deleteExpiredMonthFiles
 * then turns the retention setting into a month count and subtracts it from today's month index.
 * It removes each matching file whose name gives an earlier index, and MonthIndex turns year and
 * month into one comparable number for this.
 */
#include "storage/MonthFileRetention.h"

#include "TextNumber.h"
#include "core/Clock.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace rufwerk {

namespace {

// Accepts only ASCII digits, with no sign or space; it is used on slices of two and four
// characters, so the value stays small.
std::optional<qint64> plainNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

bool RetentionWindowOpen(const QTime& timeOfDay)
{
    const qint64 seconds = timeOfDay.hour() * 3600 + timeOfDay.minute() * 60 + timeOfDay.second();
    // Integer division truncates: 03:48:00 is 13680 s, 13680*10000/86400 = 1583.33, so t = 1583
    // and the window is open.
    const qint64 t = seconds * 10000 / 86400;
    return t >= 1583 && t <= 1599;
}

bool RetentionNeedsDefault(const QByteArray& retentionMonths)
{
    return numericValue(retentionMonths) <= 1.0;
}

int RetentionMonthCount(const QByteArray& retentionMonths)
{
    if (RetentionNeedsDefault(retentionMonths))
        return 120;
    const double rounded = roundHalfEven(numericValue(retentionMonths));
    // Far beyond any calendar: keep everything rather than overflow.
    return rounded > 1.0e6 ? 1000000 : int(rounded);
}

qint64 MonthIndex(qint64 year, qint64 month)
{
    return year * 12 + (month - 1);
}

qint64 RetentionLimit(const QDate& today, int months)
{
    // March 2024 with 120 months: 2024*12+2 = 24290, minus 120 gives 24170, the index of March
    // 2014.
    return MonthIndex(today.year(), today.month()) - months;
}

std::optional<qint64> MonthIndexOfFileName(const QString& name)
{
    if (name.size() < 6)
        return std::nullopt;
    const std::optional<qint64> month = plainNumber(name.left(2));
    const std::optional<qint64> year = plainNumber(name.mid(2, 4));
    if (!month || !year)
        return std::nullopt;
    return MonthIndex(*year, *month);
}

MonthFileRetention::MonthFileRetention(QString folder, ServiceSettings& settings, const Clock& clock)
    : m_folder(std::move(folder)), m_settings(settings), m_clock(clock)
{
}

QStringList MonthFileRetention::DBbereinigungtimer_Timer()
{
    if (!RetentionWindowOpen(m_clock.now().time()))
        return {};
    return deleteExpiredMonthFiles();
}

QStringList MonthFileRetention::deleteExpiredMonthFiles()
{
    if (RetentionNeedsDefault(m_settings.RetentionMonths))
        m_settings.RetentionMonths = QByteArrayLiteral("120");
    const qint64 limit =
        RetentionLimit(m_clock.now().date(), RetentionMonthCount(m_settings.RetentionMonths));

    QStringList deleted;
    const QDir folder(m_folder);
    const QFileInfoList entries = folder.entryInfoList(
        {QStringLiteral("*tk.*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Checked per entry as well as by the filter, so only regular files reach removal.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const std::optional<qint64> monthStart = MonthIndexOfFileName(entry.fileName());
        // With the limit 24170, 022014tk.mdb (24169) is deleted and 032014tk.mdb (24170) stays; a
        // name that gives no month stays too.
        if (!monthStart || *monthStart >= limit)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            deleted << entry.fileName();
    }
    return deleted;
}

} // namespace rufwerk
