#pragma once

#include "records/FIFOStack.h"

#include <QByteArray>
#include <QList>
#include <memory>

namespace rufwerk {

class RecordJournal;

// The service's one record queue and its count, as the rest of the service uses them.
// Before InitRecordQueue a push does nothing and a pop gives the empty text.
class RecordQueueX final {
public:
    static constexpr qint16 kCapacity = 11000;

    // Creates the queue anew (dropping an earlier one) with capacity 11000.
    void InitRecordQueue();
    // Pushes the line; a line that finds the queue full is dropped. A line kept goes into the
    // journal, when one is attached, before this returns.
    void PushRecordLine(const QByteArray& line);
    // The oldest line, or the empty text when the queue is empty. The journal still counts it as
    // queued until lineDone(): a process that dies in between gets it back at the next start.
    [[nodiscard]] QByteArray PopRecordLine();
    // The line popped last has been stored (or dropped for good): the journal records it.
    void lineDone();
    // From now on every push and every done line is recorded in journal (which must outlive the
    // queue, or be detached with nullptr). The journal should hold exactly the queued lines.
    void attachJournal(RecordJournal* journal) { m_journal = journal; }
    [[nodiscard]] RecordJournal* journal() const { return m_journal; }
    // The count as it was after the last push or pop; 0 until the first of them.
    [[nodiscard]] qint32 RecordQueueCount() const { return m_count; }
    [[nodiscard]] bool exists() const { return m_queue != nullptr; }
    // A push now would be dropped: the queue is full, or not created yet.
    [[nodiscard]] bool refusesPush() const { return !m_queue || m_queue->State() == 2; }
    // Every queued line, oldest first, without removing any (to save them when the service stops).
    [[nodiscard]] QList<QByteArray> snapshot() const;

private:
    std::unique_ptr<FIFOStack> m_queue;
    qint32 m_count = 0;
    RecordJournal* m_journal = nullptr;
};

} // namespace rufwerk
