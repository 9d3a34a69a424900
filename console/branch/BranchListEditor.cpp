/*
 * Runs the branch list's load, add, save and delete steps against the stadat file, keeping two
 * copies of the rows: m_tableRows in table order, from which UsedIpList is built, and m_rows
 * sorted on id, which the window shows and select() indexes. Each step opens its own EmbeddedDb
 * through db(). Every write attempt is followed by load() and clearSelection(), so the list and
 * the selection come from the file after the write. Add and delete read the table again, because
 * the row count and a row's position must match the file as it is now.
 */
#include "BranchListEditor.h"

#include "BranchEditorRules.h"
#include "BranchMonthFiles.h"
#include "CryptText.h"
#include "DbSchemas.h"

#include <utility>

namespace rufwerk {

BranchListEditor::BranchListEditor(QString stadatFile, QByteArray password, QString monthFileFolder, Io io)
    : m_stadatFile(std::move(stadatFile)), m_password(std::move(password)),
      m_monthFileFolder(std::move(monthFileFolder)), m_io(std::move(io))
{
}

// A new handle on each call, waiting at most kBusyTimeoutMs for the service's lock.
EmbeddedDb BranchListEditor::db() const
{
    EmbeddedDb file(m_stadatFile, m_password, stadatSchema());
    file.setBusyTimeoutMs(kBusyTimeoutMs);
    return file;
}

bool BranchListEditor::load(const QByteArray& mainAddress)
{
    QList<BranchPbxRow> tableRows;
    QString error;
    if (!readBranchPbxRows(db(), &tableRows, &error)) {
        QString refusal;
        const EmbeddedDb::SchemaFit fit = db().checkSchema(&refusal);
        // Other read failures go to the status bar every time. For a refused file, std::exchange
        // stores the new refusal while comparing it with the last one, so the same refusal reaches
        // Io::refused only once.
        if (fit != EmbeddedDb::SchemaFit::HoldsForeignObjects && fit != EmbeddedDb::SchemaFit::LacksObjects)
            m_io.status(m_io.translate(BranchMessage::ReadFailed) + QLatin1Char(' ') + error);
        else if (refusal != std::exchange(m_reportedRefusal, refusal))
            m_io.refused(refusal);
        return false;
    }
    // Cleared on success, so a later refusal, even the same text, is reported again.
    m_reportedRefusal.clear();
    m_tableRows = tableRows;
    m_rows = sortedById(std::move(tableRows));
    m_usedIpList = buildUsedIpList(mainAddress, m_tableRows);
    ++m_loadCount;
    return true;
}

void BranchListEditor::select(int listRow)
{
    // An index outside the sorted list leaves the selection as it was.
    if (listRow < 0 || listRow >= m_rows.size())
        return;
    m_selectedId = QString::number(m_rows.at(listRow).id);
    m_selectedTag = BuildHexTag(m_rows.at(listRow).id);
}

void BranchListEditor::clearSelection()
{
    m_selectedId.clear();
    m_selectedTag.clear();
}

void BranchListEditor::tell(BranchMessage message, const QString& detail)
{
    const QString text = m_io.translate(message);
    m_io.message(detail.isEmpty() ? text : text + QLatin1Char(' ') + detail);
}

void BranchListEditor::writeAndReload(const QString& id, const EditedBranchPbx& edited,
                                      const QByteArray& mainAddress)
{
    QString error;
    // A failed write is told, but the list is still reloaded and the selection cleared, so the
    // window shows what the file holds.
    if (!SaveBranchPbx(db(), id, edited, &error))
        tell(BranchMessage::WriteFailed, error);
    load(mainAddress);
    clearSelection();
}

void BranchListEditor::add(const EditedBranchPbx& edited, const QByteArray& mainAddress)
{
    m_io.savePbxSettings();
    if (edited.name.isEmpty())
        return;
    clearSelection(); // an add always appends
    // The row count decides whether the new row would still get a link, so it is read afresh.
    QList<BranchPbxRow> tableRows;
    QString error;
    if (!readBranchPbxRows(db(), &tableRows, &error)) {
        tell(BranchMessage::ReadFailed, error);
        return;
    }
    // The fresh count goes in, so rows added since the last load count too. The address test still
    // uses UsedIpList from the last load.
    switch (decideAdd(edited, m_usedIpList, static_cast<int>(tableRows.size()))) {
    case EditDecision::Stop:
        return;
    case EditDecision::AddressInUse:
        tell(BranchMessage::AddressInUse);
        clearSelection();
        return;
    case EditDecision::TableFull:
        tell(BranchMessage::TableFull);
        return;
    case EditDecision::Write:
        writeAndReload(QString(), edited, mainAddress);
        return;
    }
}

void BranchListEditor::save(const EditedBranchPbx& edited, const QByteArray& mainAddress)
{
    m_io.savePbxSettings();
    const bool selected = !m_selectedId.trimmed().isEmpty();
    // The selected row's own address is left out, so saving it unchanged is no clash. Without a
    // selection the loaded list is used as is.
    const QByteArray used =
        selected ? buildUsedIpList(mainAddress, m_tableRows, m_selectedId.toLongLong()) : m_usedIpList;
    switch (decideSave(edited, m_selectedId, used)) {
    case EditDecision::Stop:
    // A TableFull from decideSave ends the save like Stop, with nothing told.
    case EditDecision::TableFull:
        return;
    case EditDecision::AddressInUse:
        tell(BranchMessage::AddressInUse);
        clearSelection();
        return;
    case EditDecision::Write:
        writeAndReload(m_selectedId, edited, mainAddress);
        return;
    }
}

void BranchListEditor::remove(const QByteArray& mainAddress)
{
    if (m_selectedId.trimmed().isEmpty())
        return;
    // The month files follow the row's position in table order, so it is read afresh.
    QList<BranchPbxRow> tableRows;
    QString error;
    if (!readBranchPbxRows(db(), &tableRows, &error)) {
        tell(BranchMessage::ReadFailed, error);
        return;
    }
    const qint64 id = m_selectedId.toLongLong();
    const auto row = std::find_if(tableRows.cbegin(), tableRows.cend(),
                                  [id](const BranchPbxRow& r) { return r.id == id; });
    // The selected id is gone from the file, so the list is reloaded and the selection dropped.
    if (row == tableRows.cend()) {
        tell(BranchMessage::ReadFailed, QStringLiteral("no row with id %1").arg(id));
        load(mainAddress);
        clearSelection();
        return;
    }
    const int position = row->position;
    // For position 3 this is "003". Past the ninth row it is empty.
    const QString extension = monthFileExtension(position);
    // A row past the ninth has no month files; the question then names the row's tag.
    if (!m_io.askYes(kDeleteTitle, firstDeleteQuestion(extension.isEmpty() ? m_selectedTag : extension)))
        return;
    // A No to either question ends the delete before anything is written.
    if (!m_io.askYes(kDeleteTitle, kSecondDeleteQuestion))
        return;
    // Month files are removed only once the row is blanked, and any that stay are listed by name.
    if (!SaveBranchPbx(db(), m_selectedId, blankedBranchPbx(), &error)) {
        tell(BranchMessage::WriteFailed, error);
    } else {
        const QStringList kept = removeBranchMonthFiles(m_monthFileFolder, position);
        if (!kept.isEmpty())
            tell(BranchMessage::FilesNotRemoved, kept.join(QStringLiteral(", ")));
    }
    load(mainAddress);
    clearSelection();
}

} // namespace rufwerk
