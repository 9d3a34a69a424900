#pragma once

#include "BranchPbxStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace rufwerk {

// What the editor tells the user; the window shows each through the language file:
enum class BranchMessage {
    AddressInUse,    // "IP Adresse schon vergeben"
    TableFull,       // a tenth row: only nine rows get a link; a blanked row can be reused
    ReadFailed,      // "stadat.mdb konnte nicht gelesen werden:" and the cause
    WriteFailed,     // "stadat.mdb konnte nicht geschrieben werden:" and the cause
    FilesNotRemoved, // "Nicht gelöschte Dateien:" and their names
};

// The two delete questions and their title are shown as they stand.
inline const QString kDeleteTitle = QStringLiteral("Daten löschen");
inline const QString kSecondDeleteQuestion =
    QStringLiteral("Sind sie sich sicher, das alle Daten gelöscht werden sollen?");

// The rows the collector links; the console adds no row past them.
inline constexpr int kMaxBranchRows = 9;

// The edited row from the four fields, each without its leading and trailing blanks.
[[nodiscard]] EditedBranchPbx editedFromFields(const QString& priority, const QString& name,
                                               const QString& address, const QString& port);

// What a deleted branch's row becomes: it keeps its place and with it the link of the row after it.
[[nodiscard]] EditedBranchPbx blankedBranchPbx();

// "#" + main address + "#" + each row's address without blanks + "#", in table order. The row with
// the id leaveOut is not listed (a save that keeps a row's own address is no clash).
[[nodiscard]] QByteArray buildUsedIpList(const QByteArray& mainAddress, const QList<BranchPbxRow>& rows,
                                         std::optional<qint64> leaveOut = std::nullopt);

// Whether the address is listed; "0.0.0.0" and an empty address are never tested.
[[nodiscard]] bool addressInUse(const QByteArray& address, const QByteArray& usedIpList);

enum class EditDecision {
    Stop,         // empty name, or a save with no row selected: nothing written, nothing said
    AddressInUse, // "IP Adresse schon vergeben"
    TableFull,    // an add past the ninth row
    Write,
};

[[nodiscard]] EditDecision decideAdd(const EditedBranchPbx& edited, const QByteArray& usedIpList,
                                     int rowCount);
[[nodiscard]] EditDecision decideSave(const EditedBranchPbx& edited, const QString& selectedId,
                                      const QByteArray& usedIpList);

// The rows sorted on ascending id, as the list shows them.
[[nodiscard]] QList<BranchPbxRow> sortedById(QList<BranchPbxRow> rows);

// The first delete question, naming the extension of the month files that will be removed.
[[nodiscard]] QString firstDeleteQuestion(const QString& extension);

} // namespace rufwerk
