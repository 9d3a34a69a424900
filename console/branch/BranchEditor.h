#pragma once

#include "branch/BranchListEditor.h"

#include <QObject>
#include <QString>
#include <memory>

namespace rufwerk {

class Monitor;

// The list of branch telephone systems on the main window.
void connectBranchEditor(Monitor& monitor);

// The branch list of tab 2 wired to its buttons, its row choice and leseTimer. A child of the window
// named "BranchEditor"; its handlers are public for tests.
class BranchEditor final : public QObject {
    Q_OBJECT
public:
    explicit BranchEditor(Monitor& monitor);

    void LoadBranchPbxGrid();
    void sevGrid1_SelectBranchPbx(int row);
    void Command15_AddBranchPbx();
    void Command9_SaveBranchPbx();
    void Command16_DeleteBranchPbx();
    void leseTimer_Timer();

    [[nodiscard]] BranchListEditor& editor();

private:
    [[nodiscard]] EditedBranchPbx editedFromWindow() const;
    [[nodiscard]] QByteArray mainAddress() const;
    void showRows();

    Monitor& m_monitor;
    std::unique_ptr<BranchListEditor> m_editor; // made at first use: the password is set by the start-up
};

[[nodiscard]] BranchEditor* branchEditorOf(Monitor& monitor);

} // namespace rufwerk
