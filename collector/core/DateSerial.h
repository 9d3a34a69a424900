#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace rufwerk {

// Date serials count days since 30 December 1899; a time of day is a fraction of a day.
[[nodiscard]] inline qint64 dateSerial(const QDate& date)
{
    return QDate(1899, 12, 30).daysTo(date);
}

// Whole seconds only: the clock the rules read has a resolution of one second.
[[nodiscard]] inline double timeOfDayFraction(const QTime& time)
{
    return (time.hour() * 3600 + time.minute() * 60 + time.second()) / 86400.0;
}

} // namespace rufwerk
