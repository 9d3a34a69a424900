/*
 * Wires the set-up tab's buttons, server list and SQL_Timer1 to one SqlSetupController, which is a
 * child of the main window and is found again by its object name. The create button copies the
 * fields into the controller and starts the timer. Each tick advances m_step and hands one server
 * step to runStep, which stops the timer until the step's callback reports back and then restarts
 * it or ends the sequence. m_stepRunning and m_testsRunning record server work still under way,
 * and endSequence returns m_step to 0 so the next press starts again at step 1.
 */
#include "sql/SqlSetup.h"

#include "dialogs/Dialogs.h"
#include "lang/LanguageFile.h"
#include "settings/SettingsEditor.h"
#include "shared/ConsoleValues.h"
#include "shared/Monitor.h"
#include "sql/SqlServerList.h"
#include "sql/SqlSetupRules.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace rufwerk {
namespace {

// The hourglass while the server list is made.
class WaitCursor final {
public:
    // Sets the hourglass for the object's lifetime; copying is deleted so one restore follows each
    // set.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Parented to the window, so it is deleted with it; the object name is what sqlSetupOf looks for.
SqlSetupController::SqlSetupController(Monitor& monitor) : QObject(&monitor), m_monitor(monitor)
{
    setObjectName(QStringLiteral("SqlSetup"));
}

SqlSetupController* sqlSetupOf(Monitor& monitor)
{
    // Looks only at direct children and gives null when connectSqlSetup has not run for this
    // window.
    return monitor.findChild<SqlSetupController*>(QStringLiteral("SqlSetup"), Qt::FindDirectChildrenOnly);
}

void SqlSetupController::Command17_ListSqlServers()
{
    QListWidget* list = m_monitor.ui.List1;
    // The old entries go first, so a failed listing leaves the list empty rather than stale.
    list->clear();
    SqlServerListing listing;
    {
        // The scope ends before the error box below, so the hourglass is gone while the box is
        // shown.
        WaitCursor wait;
        listing = ListSqlServers(defaultSqlServerSources());
    }
    if (!listing.error.isEmpty()) {
        Dialogs::message(&m_monitor, AppTitle, QStringLiteral("Fehler: ") + listing.error,
                         Dialogs::Icon::Critical);
        return;
    }
    list->addItems(listing.servers);
}

void SqlSetupController::List1_Click(int row)
{
    const QListWidgetItem* item = m_monitor.ui.List1->item(row);
    // A row outside the list gives no item, and the click then changes nothing.
    if (!item)
        return;
    // The chosen server fills both server fields, 0 and 6.
    m_monitor.ui.sevText8[0]->setText(item->text());
    m_monitor.ui.sevText8[6]->setText(item->text());
}

void SqlSetupController::copyFields()
{
    const auto& field = m_monitor.ui.sevText8;
    // Field indices: 0 server, 1 admin user, 2 admin password, 3 data folder, 4 new login, 5 its
    // password; all are trimmed, so a field of blanks counts as empty.
    SqlServer = field[0]->text().trimmed();
    m_dataFolder = field[3]->text().trimmed();
    SqlUser = field[1]->text().trimmed();
    SqlPassword = field[2]->text().trimmed();
    m_newLogin = field[4]->text().trimmed();
    m_newPassword = field[5]->text().trimmed();
}

void SqlSetupController::Command19_TestSqlConnection()
{
    copyFields();
    // Counted, not flagged: two quick presses run two tests, and busy() stays true until both
    // callbacks have come back.
    ++m_testsRunning;
    TestSqlConnection(this, SqlServer, SqlUser, SqlPassword, [this](const SqlStepResult& result) {
        --m_testsRunning;
        // An error result shows the server's message in Label14, and an empty result shows the
        // success text.
        m_monitor.ui.Label14->setText(result ? result->message
                                             : GetLangText(QStringLiteral("Anmeldung erfolgreich")));
    });
}

void SqlSetupController::Command18_CreateSqlDatabase()
{
    copyFields();
    // Example: an empty server gives the first box; a server with the folder "data" (relative)
    // gives the second; neither starts the timer.
    switch (checkSqlSetup(SqlServer, m_dataFolder)) {
    case SqlSetupRefusal::NoServer:
        Dialogs::message(&m_monitor, AppTitle,
                         GetLangText(QStringLiteral("Bitte geben Sie ein MS-SQL Server an.")));
        return;
    case SqlSetupRefusal::BadDataFolder:
        Dialogs::message(
            &m_monitor, AppTitle,
            GetLangText(QStringLiteral("Bitte geben Sie ein gültiges Datenbankverzeichnis ein.")));
        return;
    case SqlSetupRefusal::None:
        break;
    }
    // From here on the folder ends in "/", e.g. "/srv/db" becomes "/srv/db/".
    m_dataFolder = withTrailingSlash(m_dataFolder);
    // A press while a set-up runs takes the fields again and lets it go on from its step (a step
    // whose server work is under way switches the timer on itself when it ends).
    if (!m_stepRunning)
        m_monitor.ui.SQL_Timer1->start();
    m_monitor.ui.Label13->setText(GetLangText(QStringLiteral("Datenbank wird angelegt")));
}

void SqlSetupController::endSequence()
{
    // Resetting m_step to 0 makes the first tick after a new start run step 1 again.
    m_monitor.ui.SQL_Timer1->stop();
    m_step = 0;
}

bool SqlSetupController::stepFailed(const SqlStepResult& result)
{
    // An empty result is success and is left to the caller.
    if (!result)
        return false;
    // The timer stops before the box opens, so no step runs while it is shown.
    endSequence();
    Dialogs::message(&m_monitor, AppTitle, sqlErrorBoxText(*result), Dialogs::Icon::Critical);
    return true;
}

void SqlSetupController::runStep(const StepStart& start, bool last)
{
    // Set before the timer stops, so a tick already queued returns at once instead of starting the
    // next step.
    m_stepRunning = true;
    // The timer stays off while the server works, so ticks do not stack up; the callback restarts
    // it, which counts the next interval from the step's end.
    m_monitor.ui.SQL_Timer1->stop();
    start([this, last](const SqlStepResult& result) {
        m_stepRunning = false;
        if (stepFailed(result))
            return;
        // A middle step restarts the timer; the last one ends the sequence, shows the success text
        // and saves the settings.
        if (!last) {
            m_monitor.ui.SQL_Timer1->start();
            return;
        }
        endSequence();
        m_monitor.ui.Label13->setText(GetLangText(QStringLiteral("Vorgang erfolgreich abgeschlossen.")));
        (void)SaveSqlSettings(&m_monitor);
    });
}

void SqlSetupController::SQL_Timer1_Timer()
{
    // A tick during a running step is dropped without advancing m_step.
    if (m_stepRunning)
        return;
    ++m_step;
    QLabel* progress = m_monitor.ui.Label13;
    switch (m_step) {
    case 1:
        progress->setText(GetLangText(QStringLiteral("Datenbank wird angelegt")));
        runStep(
            [this](StepDone done) {
                CreateSqlDatabase(this, SqlServer, m_dataFolder, SqlDatabase, std::move(done));
            },
            false);
        break;
    // Step 2 does nothing: it is one tick of pause between creating the database and the login.
    case 2:
        break;
    case 3:
        // This reads the live text of field 4, while m_newLogin is the text copied at the press;
        // an empty field saves and stops without creating a login.
        if (m_monitor.ui.sevText8[4]->text().trimmed().isEmpty()) {
            endSequence();
            (void)SaveSqlSettings(&m_monitor);
            break;
        }
        if (m_newLogin.isEmpty()) {
            endSequence();
            break;
        }
        progress->setText(GetLangText(QStringLiteral("Datenbankbenutzer wird angelegt")));
        runStep(
            [this](StepDone done) {
                AddSqlLogin(this, SqlServer, SqlDatabase, m_newLogin, m_newPassword, std::move(done));
            },
            false);
        break;
    case 4:
        runStep(
            [this](StepDone done) {
                GrantDbAccess(this, SqlServer, SqlDatabase, m_newLogin, std::move(done));
            },
            false);
        break;
    // Step 5 and any higher number run the last step, marked last so that its end stops the timer.
    default:
        runStep(
            [this](StepDone done) {
                AddServerRole(this, SqlServer, SqlDatabase, m_newLogin, std::move(done));
            },
            true);
        break;
    }
}

void connectSqlSetup(Monitor& monitor)
{
    // Each connection uses setup as context, so all of them go when the controller is deleted with
    // the window.
    auto* setup = new SqlSetupController(monitor);
    MonitorControls& ui = monitor.ui;
    QObject::connect(ui.Command17, &QPushButton::clicked, setup,
                     &SqlSetupController::Command17_ListSqlServers);
    QObject::connect(
        ui.List1, &QListWidget::itemClicked, setup,
        [setup, list = ui.List1](QListWidgetItem* item) { setup->List1_Click(list->row(item)); });
    QObject::connect(ui.Command19, &QPushButton::clicked, setup,
                     &SqlSetupController::Command19_TestSqlConnection);
    QObject::connect(ui.Command18, &QPushButton::clicked, setup,
                     &SqlSetupController::Command18_CreateSqlDatabase);
    QObject::connect(ui.SQL_Timer1, &QTimer::timeout, setup, &SqlSetupController::SQL_Timer1_Timer);
}

} // namespace rufwerk
