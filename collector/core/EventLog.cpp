/*
 * Reports service events to syslog and, when an environment variable names a file, also appends
 * each one there as a line. writeOnce and clear use a set of cause names so that a repeating
 * failure is written only once until its cause is cleared.
 */
#include "core/EventLog.h"

#include <QDateTime>
#include <QFile>
#include <syslog.h>

namespace rufwerk {

void EventLog::write(EventType type, int id, const QByteArray& text)
{
    const int typeNumber = static_cast<int>(type);
    const int priority = type == EventType::Error ? LOG_ERR : LOG_INFO;
    syslog(LOG_DAEMON | priority, "rufwerk TK [type %d, id %d] %s", typeNumber, id, text.constData());

    // The variable is read on every entry, and the file is opened and closed for each entry; if it
    // cannot be opened, the entry still goes to syslog.
    const QByteArray path = qgetenv("RUFWERK_EVENTLOG_FILE");
    if (path.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append)) {
        QByteArray line = QByteArray::number(typeNumber) + ' ' + QByteArray::number(id) + ' ' + text;
        // Newlines in the text become spaces so each entry stays on one line.
        line.replace('\n', ' ');
        file.write(line + '\n');
    }
}

void EventLog::writeOnce(const QString& cause, EventType type, int id, const QByteArray& text)
{
    if (m_reported.contains(cause))
        return;
    // The cause is recorded before writing, so a second report of it is dropped even if write
    // fails.
    m_reported.insert(cause);
    write(type, id, text);
}

void EventLog::clear(const QString& cause)
{
    m_reported.remove(cause);
}

void EventLog::clearStartingWith(const QString& prefix)
{
    m_reported.removeIf([&prefix](const QString& cause) { return cause.startsWith(prefix); });
}

} // namespace rufwerk
