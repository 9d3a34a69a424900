#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace rufwerk {

// Event-log entry types, as the service manager numbers them.
enum class EventType : int { Error = 1, Information = 4 };

// The service's event log: every entry goes to syslog (the journal) with its type and id in the
// text, and, when RUFWERK_EVENTLOG_FILE names a file, is appended to that file as one line
// "type id text". Entries never contain the SQL password: callers pass what failed, not with what.
class EventLog {
public:
    virtual ~EventLog() = default;
    virtual void write(EventType type, int id, const QByteArray& text);

    // Writes the entry only the first time this cause is reported since the last clear(cause),
    // so a failure that repeats on every record or retry is logged once.
    void writeOnce(const QString& cause, EventType type, int id, const QByteArray& text);
    // The cause is over (the operation worked again): a later failure is reported anew.
    void clear(const QString& cause);
    // The same for every cause whose name begins with prefix (a family of causes, such as one
    // refused statement per error code).
    void clearStartingWith(const QString& prefix);

private:
    QSet<QString> m_reported;
};

} // namespace rufwerk
