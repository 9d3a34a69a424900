#pragma once

#include "sql/SqlSetupSteps.h"

#include <QObject>
#include <QString>

namespace rufwerk {

class Monitor;

// The SQL server set-up on the main window: connects the controls of tab "MS SQL" and SQL_Timer1.
void connectSqlSetup(Monitor& monitor);

// The handlers of tab "MS SQL" and the state of a running set-up, a child of the main window.
// The set-up runs one step per tick of SQL_Timer1 (2 s): 1 create the database, 2 pause,
// 3 create the login (or, with the login field empty, save the settings and stop), 4 grant it the
// database, 5 make it the server's administrator and save the settings. A failed step shows the
// server's message and ends the sequence. The server's work of a step goes on while the window
// handles its events; the timer waits meanwhile and counts its 2 s from the step's end, so no
// step starts before the one before it has finished.
class SqlSetupController final : public QObject {
    Q_OBJECT
public:
    explicit SqlSetupController(Monitor& monitor);

    void Command17_ListSqlServers();
    void List1_Click(int row);
    void Command19_TestSqlConnection();
    void Command18_CreateSqlDatabase();
    void SQL_Timer1_Timer();

    // The step the timer ran last; 0 when no set-up runs.
    [[nodiscard]] qint16 SqlSetupStep() const { return m_step; }
    [[nodiscard]] const QString& SqlDataFolder() const { return m_dataFolder; }
    // A step's server work (or a connection test) is under way.
    [[nodiscard]] bool busy() const { return m_stepRunning || m_testsRunning > 0; }

private:
    void copyFields();
    void endSequence();
    [[nodiscard]] bool stepFailed(const SqlStepResult& result);
    using StepStart = std::function<void(StepDone)>;
    void runStep(const StepStart& start, bool last);

    Monitor& m_monitor;
    qint16 m_step = 0;
    QString m_dataFolder;
    QString m_newLogin;
    QString m_newPassword;
    bool m_stepRunning = false;
    int m_testsRunning = 0;
};

// The controller of a main window.
[[nodiscard]] SqlSetupController* sqlSetupOf(Monitor& monitor);

} // namespace rufwerk
