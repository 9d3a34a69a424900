#pragma once

#include "core/EventLog.h"
#include "feed/ClientSenders.h"

#include <QByteArray>
#include <QList>

namespace rufwerk::test {

// Keeps what the handlers would have sent on the three ports.
class RecordingSenders final : public ClientSenders {
public:
    void SendToMonitorClients(const QByteArray& text) override { monitor.append(text); }
    void SendToPbxForwardClients(const QByteArray& text) override { pbx.append(text); }
    void SendToAcdForwardClients(const QByteArray& text) override { acd.append(text); }
    QList<QByteArray> monitor, pbx, acd;
};

// Keeps the event-log entries instead of writing them.
class RecordingEventLog final : public EventLog {
public:
    struct Entry {
        EventType type;
        int id;
        QByteArray text;
    };
    void write(EventType type, int id, const QByteArray& text) override { entries.append({type, id, text}); }
    [[nodiscard]] QList<QByteArray> texts() const
    {
        QList<QByteArray> all;
        for (const Entry& entry : entries)
            all.append(entry.text);
        return all;
    }
    QList<Entry> entries;
};

} // namespace rufwerk::test
