#pragma once

#include "BranchEditorRules.h"
#include "BranchPbxStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace rufwerk {

// The branch list's state and its add, save, delete and load steps, apart from the window: the
// window gives the edit fields' values and shows rows(); boxes, questions and the main system's
// settings go through Io, so the steps run against real files without a window.
class BranchListEditor final {
public:
    struct Io {
        std::function<void()> savePbxSettings;                                 // the main system's settings
        std::function<void(const QString& text)> message;                      // box with OK only
        std::function<bool(const QString& title, const QString& text)> askYes; // Yes/No question: true on Yes
        std::function<void(const QString& text)> status;                       // status bar
        std::function<QString(BranchMessage message)> translate;               // the language file
        std::function<void(const QString& text)> refused; // box and stderr: a file holding foreign objects
    };

    // stadatFile: the branch table's file; monthFileFolder: where the collector writes month files
    // (the service's own folder).
    BranchListEditor(QString stadatFile, QByteArray password, QString monthFileFolder, Io io);

    // Reads the table: the rows sorted on id and UsedIpList from the main system's address and the
    // rows in table order. When the file cannot be read, the list stays as it was and the status bar
    // says why; false then. A file refused for holding what the programs do not make is reported
    // through Io::refused instead, once until a load works again.
    bool load(const QByteArray& mainAddress);

    // Rows as the list shows them (ascending id) and the addresses in use.
    [[nodiscard]] const QList<BranchPbxRow>& rows() const { return m_rows; }
    [[nodiscard]] const QByteArray& usedIpList() const { return m_usedIpList; }
    // Counts the loads that succeeded, so the window redraws the list only when it was read again.
    [[nodiscard]] int loadCount() const { return m_loadCount; }

    // Selects the row at this place of the list (nothing when there is none).
    void select(int listRow);
    void clearSelection();
    [[nodiscard]] const QString& selectedId() const { return m_selectedId; }
    [[nodiscard]] const QString& selectedTag() const { return m_selectedTag; }

    // The three buttons. Each saves the main system's settings first (delete does not), then writes
    // at most one row in one transaction, reloads the list and clears the selection.
    void add(const EditedBranchPbx& edited, const QByteArray& mainAddress);
    void save(const EditedBranchPbx& edited, const QByteArray& mainAddress);
    // Removes the month files the collector writes for the selected row's position (after it is
    // blanked, so a row that cannot be written keeps its files too) and blanks the row.
    void remove(const QByteArray& mainAddress);

private:
    // The window waits this long at most for the service's lock on the file before it gives up.
    static constexpr int kBusyTimeoutMs = 1000;
    [[nodiscard]] EmbeddedDb db() const;
    void tell(BranchMessage message, const QString& detail = {});
    void writeAndReload(const QString& id, const EditedBranchPbx& edited, const QByteArray& mainAddress);

    QString m_stadatFile;
    QByteArray m_password;
    QString m_monthFileFolder;
    Io m_io;
    QList<BranchPbxRow> m_rows;      // ascending id
    QList<BranchPbxRow> m_tableRows; // table order
    QByteArray m_usedIpList;
    QString m_selectedId;
    QString m_selectedTag;
    int m_loadCount = 0;
    QString m_reportedRefusal; // the refusal last reported, until a load works
};

} // namespace rufwerk
