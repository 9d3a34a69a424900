/*
 * Parses a line with the current clock and settings, then writes the access record to the month
 * files in SQL modes 0 and 2, and the SQL record to the sink only for main-system lines. Both
 * records are kept as the last stored record even when neither is written.
 */
#include "pump/RecordStore.h"

#include "core/Clock.h"
#include "core/Settings.h"
#include "pump/RecordParse.h"
#include "storage/MonthFileStore.h"

namespace rufwerk {

RecordStore::RecordStore(const ServiceSettings& settings, const Clock& clock, MonthFileStore& monthFiles,
                         SqlRecordSink* sqlSink)
    : m_settings(settings), m_clock(clock), m_monthFiles(monthFiles), m_sqlSink(sqlSink)
{
}

void RecordStore::StoreRecordLine(const QByteArray& line)
{
    std::optional<ParsedRecord> parsed = ParseRecordLine(line, m_settings.ComMode, m_clock.now());
    if (!parsed)
        return;

    m_access = std::move(parsed->access);
    if (m_settings.SqlMode == 0 || m_settings.SqlMode == 2)
        m_monthFiles.WriteRecordToAccess(m_access);

    m_sql = std::move(parsed->sql);
    // Branch-link lines, and every line when no sink is wired, reach no SQL storage.
    if (parsed->linkLetter == ' ' && m_sqlSink)
        m_sqlSink->WriteRecordToSql(m_sql);
}

} // namespace rufwerk
