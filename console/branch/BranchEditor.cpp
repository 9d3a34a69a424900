/*
 * Wires tab 2's branch telephone system list to the window. The handlers read the fields into an
 * EditedBranchPbx and pass it, with the main address, to a BranchListEditor. They redraw the grid
 * from its rows only when it has loaded anew. The editor reaches the window only through its Io
 * callbacks, and leseTimer fills the grid once.
 */
#include "branch/BranchEditor.h"

#include "Cp1252.h"
#include "CryptText.h"
#include "ProgramFolder.h"
#include "branch/BranchEditorRules.h"
#include "dialogs/Dialogs.h"
#include "lang/LanguageFile.h"
#include "settings/SettingsEditor.h"
#include "shared/ConsoleValues.h"
#include "shared/IpField.h"
#include "shared/KeptValue.h"
#include "shared/Monitor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace rufwerk {
namespace {

// Gives the translated text for each editor message. The editor receives it as its translate
// callback.
QString shownText(BranchMessage message)
{
    switch (message) {
    case BranchMessage::AddressInUse:
        return GetLangText(QStringLiteral("IP Adresse schon vergeben"));
    case BranchMessage::TableFull:
        // One literal, so that the translation check finds the whole text.
        // clang-format off
        return GetLangText(QStringLiteral("Es können nur 9 externe TK-Anlagen erfasst werden; weitere Zeilen liest der Dienst nicht. Eine gelöschte (leere) Zeile kann wieder verwendet werden: Zeile auswählen, Daten eintragen und speichern."));
        // clang-format on
    case BranchMessage::ReadFailed:
        return GetLangText(QStringLiteral("stadat.mdb konnte nicht gelesen werden:"));
    case BranchMessage::WriteFailed:
        return GetLangText(QStringLiteral("stadat.mdb konnte nicht geschrieben werden:"));
    case BranchMessage::FilesNotRemoved:
        return GetLangText(QStringLiteral("Nicht gelöschte Dateien:"));
    }
    return {};
}

QString cellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    // A cell without an item reads as empty. Text is trimmed so that padded stored values still
    // compare.
    return item ? item->text().trimmed() : QString();
}

} // namespace

// Parented to the window so it lives as long as the window. branchEditorOf finds it by its object
// name.
BranchEditor::BranchEditor(Monitor& monitor) : QObject(&monitor), m_monitor(monitor)
{
    setObjectName(QStringLiteral("BranchEditor"));
    const MonitorControls& ui = monitor.ui;
    connect(ui.leseTimer, &QTimer::timeout, this, &BranchEditor::leseTimer_Timer);
    connect(ui.sevGrid1, &QTableWidget::cellClicked, this,
            [this](int row, int) { sevGrid1_SelectBranchPbx(row); });
    connect(ui.Command15, &QPushButton::clicked, this, &BranchEditor::Command15_AddBranchPbx);
    connect(ui.Command9, &QPushButton::clicked, this, &BranchEditor::Command9_SaveBranchPbx);
    connect(ui.Command16, &QPushButton::clicked, this, &BranchEditor::Command16_DeleteBranchPbx);
}

BranchListEditor& BranchEditor::editor()
{
    if (!m_editor) {
        BranchListEditor::Io io;
        io.savePbxSettings = [this] { SavePbxSettings(m_monitor); };
        io.message = [this](const QString& text) { Dialogs::message(&m_monitor, AppTitle, text); };
        // Only an explicit Yes counts, and the dialog's default answer is No.
        io.askYes = [this](const QString& title, const QString& text) {
            return Dialogs::question(&m_monitor, title, text, Dialogs::Icon::Critical, Dialogs::Answer::No) ==
                   Dialogs::Answer::Yes;
        };
        io.status = [this](const QString& text) { m_monitor.setStatusText(text); };
        io.refused = [this](const QString& text) {
            Dialogs::fault(&m_monitor, AppTitle, text, Dialogs::Icon::Critical);
        };
        io.translate = shownText;
        m_editor = std::make_unique<BranchListEditor>(programFile(kStadatFile), StadatDbPassword,
                                                      serviceFolder(), std::move(io));
    }
    return *m_editor;
}

QByteArray BranchEditor::mainAddress() const
{
    // Gives the main system's address from tab 1 as Windows-1252 bytes. A kept value it could not
    // show is included.
    return toCp1252(ipFieldValue(m_monitor.ui.sevText1));
}

EditedBranchPbx BranchEditor::editedFromWindow() const
{
    const MonitorControls& ui = m_monitor.ui;
    // When the stored priority was not a list entry, the drop-down gives its kept value.
    return editedFromFields(keptOr(ui.sevText5_0, ui.sevText5_0->currentText()), ui.sevText5[1]->text(),
                            ipFieldValue(ui.sevText6[0]), ui.sevText6[1]->text());
}

void BranchEditor::showRows()
{
    QTableWidget* grid = m_monitor.ui.sevGrid1;
    const QList<BranchPbxRow>& rows = editor().rows();
    grid->clearSelection();
    // Dropping to zero rows first deletes every old item, so each row below is built fresh.
    grid->setRowCount(0);
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const BranchPbxRow& row = rows.at(r);
        // Columns are id, hex tag, name, address (benname), port (pw) and priority (aktiv),
        // matching the fields filled in sevGrid1_SelectBranchPbx.
        const QString cells[] = {QString::number(row.id), BuildHexTag(row.id), fromCp1252(row.name1),
                                 fromCp1252(row.benname), fromCp1252(row.pw),  fromCp1252(row.aktiv)};
        for (int column = 0; column < 6; ++column)
            grid->setItem(r, column, new QTableWidgetItem(cells[column]));
    }
}

void BranchEditor::LoadBranchPbxGrid()
{
    if (editor().load(mainAddress()))
        showRows();
}

void BranchEditor::sevGrid1_SelectBranchPbx(int row)
{
    const MonitorControls& ui = m_monitor.ui;
    // Ignores row numbers outside the grid, such as -1.
    if (row < 0 || row >= ui.sevGrid1->rowCount())
        return;
    editor().select(row);
    ui.sevText5[1]->setText(cellText(ui.sevGrid1, row, 2));
    // An address or priority that its field cannot show is kept until the user edits that field.
    showIpFieldValue(ui.sevText6[0], cellText(ui.sevGrid1, row, 3));
    ui.sevText6[1]->setText(cellText(ui.sevGrid1, row, 4));
    const QString priority = cellText(ui.sevGrid1, row, 5);
    // Takes the last entry whose trimmed text equals the priority. If none matches, index -1
    // leaves the drop-down empty and the cell's priority is kept as its value.
    int entry = -1;
    for (int i = 0; i < ui.sevText5_0->count(); ++i)
        if (ui.sevText5_0->itemText(i).trimmed() == priority)
            entry = i;
    ui.sevText5_0->setCurrentIndex(entry);
    keepWhenNotShown(ui.sevText5_0, priority, ui.sevText5_0->currentText().trimmed());
}

void BranchEditor::Command15_AddBranchPbx()
{
    // The grid is redrawn only when a changed load count shows the editor reloaded its rows.
    // Otherwise it stays as it is.
    const int loads = editor().loadCount();
    editor().add(editedFromWindow(), mainAddress());
    if (editor().loadCount() != loads)
        showRows();
}

void BranchEditor::Command9_SaveBranchPbx()
{
    const int loads = editor().loadCount();
    editor().save(editedFromWindow(), mainAddress());
    if (editor().loadCount() != loads)
        showRows();
}

void BranchEditor::Command16_DeleteBranchPbx()
{
    const int loads = editor().loadCount();
    editor().remove(mainAddress());
    if (editor().loadCount() != loads)
        showRows();
}

void BranchEditor::leseTimer_Timer()
{
    LoadBranchPbxGrid();
    // Stopping right after the load means one timer start fills the grid only once.
    m_monitor.ui.leseTimer->stop();
}

void connectBranchEditor(Monitor& monitor)
{
    new BranchEditor(monitor);
}

BranchEditor* branchEditorOf(Monitor& monitor)
{
    // Matches only a direct child named "BranchEditor", as the constructor sets. Before
    // connectBranchEditor it gives null.
    return monitor.findChild<BranchEditor*>(QStringLiteral("BranchEditor"), Qt::FindDirectChildrenOnly);
}

} // namespace rufwerk
