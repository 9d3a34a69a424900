#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace rufwerk {

// A first-in first-out list of byte items kept on disk as it changes, so a process that dies at
// any instant leaves a file from which the next start gets back exactly the items not yet taken,
// in order. Every change is one entry appended with one write(2): once the call returns, the entry
// is in the kernel and survives the death of the process; sync() puts it on the disk (power loss).
//
// Layout: the line "RUFWERK-JOURNAL 1\n", then entries. An item added: 'A', its 4-byte big-endian
// length, its bytes, a 4-byte big-endian CRC-32 of everything before it in the entry. Items taken
// from the front: 'T', the 4-byte big-endian count, the CRC-32. Reading stops at the first entry
// that is cut off or garbled and keeps what the whole entries before it give.
//
// The file only grows between rewrites: the owner rewrites it (through the atomic file write) with
// the items it still holds when needsRewrite() says so, which bounds it to about twice the items
// held, and after a failed write.

enum class JournalStatus {
    Ok,         // every entry read to the end of the file
    Missing,    // no such file
    Unreadable, // the file exists but cannot be opened or is no plain file
    NotJournal, // wrong first line: nothing taken from it
    Damaged,    // cut off or garbled: the whole entries before the damage are kept
};

struct JournalContent {
    QList<QByteArray> items;
    JournalStatus status = JournalStatus::Missing;
};

class RecordJournal final {
public:
    // Taken entries tolerated before a rewrite, when fewer items than this are held.
    static constexpr qsizetype kMinTakenBeforeRewrite = 1024;

    explicit RecordJournal(QString path);
    ~RecordJournal();
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;

    [[nodiscard]] const QString& path() const { return m_path; }

    // Reads a journal file. Never trusts a length beyond the bytes the file holds.
    [[nodiscard]] static JournalContent read(const QString& path);
    // The same on bytes in memory, and the bytes of a journal that holds exactly items.
    [[nodiscard]] static JournalContent decode(QByteArrayView bytes);
    [[nodiscard]] static QByteArray encode(const QList<QByteArray>& items);

    // Replaces the file by one holding exactly items (the old file stays whole until the new one
    // is complete) and keeps it open for the entries that follow. False with the reason in *error;
    // the journal then writes nothing until a rewrite succeeds.
    [[nodiscard]] bool rewrite(const QList<QByteArray>& items, QString* error = nullptr);
    // An item was added at the end.
    void added(const QByteArray& item);
    // The oldest count items are done with (one entry for all of them).
    void taken(qsizetype count = 1);
    // Flushes the entries written since the last sync to the disk (fdatasync). True when there was
    // nothing to flush or the flush worked.
    [[nodiscard]] bool sync(QString* error = nullptr);
    // Closes and deletes the file (its items are kept elsewhere now). True when no file is left.
    [[nodiscard]] bool remove(QString* error = nullptr);

    // A write failed (or no rewrite has succeeded yet), or taken entries outweigh the items held.
    [[nodiscard]] bool needsRewrite() const;
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    // Why the last write failed; empty while writes succeed.
    [[nodiscard]] const QString& writeError() const { return m_writeError; }
    [[nodiscard]] qsizetype heldCount() const { return m_held; }
    [[nodiscard]] qsizetype takenCount() const { return m_taken; }

private:
    void writeEntry(const QByteArray& entry);
    void closeFile();

    QString m_path;
    int m_fd = -1;
    bool m_broken = true; // no file to append to until a rewrite succeeds
    bool m_dirty = false;
    qsizetype m_held = 0;
    qsizetype m_taken = 0;
    QString m_writeError;
};

} // namespace rufwerk
