#pragma once

#include "records/StorageRecords.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace rufwerk {

class Clock;

// The month files: one encrypted database per calendar month and link in the service's own folder,
// made from the installed template "mdb.bin", each with table tk (daten1 to daten8, all text).
// Every write opens the file, appends one row and closes it again.
class MonthFiles final {
public:
    // folder holds the month files. The template is the installed one beside the program, or where
    // none lies there (a test, a demo run from the build) the one in templateFolder: the program
    // folder, never a folder the service writes. password is the month files' database password
    // (the same for the template). The clock gives the month a record is stored in.
    MonthFiles(QString folder, QString templateFolder, QByteArray password, const Clock& clock);

    // "tk.mdb" for the main system (' '), "tk.001" to "tk.009" for the branch links 'B' to 'J';
    // nothing for any other character.
    [[nodiscard]] static std::optional<QString> BaseNameForLink(char linkLetter);
    // Two-digit month, four-digit year and the base name: "122010tk.mdb".
    [[nodiscard]] static QString MonthFileNameFor(const QDate& day, const QString& baseName);

    // Sets MonthFileName for the current month and, when no ordinary file of that name exists,
    // makes it from the template. The copy goes to a temporary name first and is renamed into
    // place, so a half-copied file never carries a month file's name. A failed copy is ignored
    // here (the write that follows fails); it returns false with the reason for whoever cares.
    bool PrepareMonthFile(const QString& baseName, QString* error = nullptr);
    // The same for a month file named in full ("122010tk.mdb"), whatever month it is now.
    bool prepareFile(const QString& fileName, QString* error = nullptr);

    // The name of the month file a record stored on day goes to; nothing for a record of no link.
    [[nodiscard]] static std::optional<QString> monthFileOf(const AccessRecord& record, const QDate& day);

    // Appends the record to the month file of its link (column 12 of daten1) and of the month
    // the clock is in now. On failure that record's row is lost, nothing else: the next call
    // tries afresh. Never throws.
    [[nodiscard]] bool WriteRecordToAccess(const AccessRecord& record, QString* error = nullptr);
    // Appends the records to the named month file (made from the template when missing) in one
    // transaction: all of them are in the file afterwards, or none is.
    [[nodiscard]] bool writeRows(const QString& fileName, const QList<AccessRecord>& records,
                                 QString* error = nullptr);

    // The name of the month file of the write in progress (or of the last one).
    [[nodiscard]] const QString& MonthFileName() const { return m_monthFileName; }
    [[nodiscard]] const QString& folder() const { return m_folder; }

    // A month file locked by a reader is waited for this long, no longer: the write runs inside
    // the pump's 500 ms tick, and a record lost to a lock costs less than a stalled service.
    static constexpr int kWriteBusyTimeoutMs = 200;

    static constexpr char kTemplateName[] = "mdb.bin";
    static constexpr char kTable[] = "tk";

private:
    QString m_folder;
    QString m_templateFolder;
    QByteArray m_password;
    const Clock& m_clock;
    QString m_monthFileName;
};

} // namespace rufwerk
