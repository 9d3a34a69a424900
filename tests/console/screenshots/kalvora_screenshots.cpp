// Renders every console window offscreen into PNG files:
//
//   QT_QPA_PLATFORM=offscreen kalvora_screenshots <output folder> [demo program folder]
//
// The console starts on the demo folder, with the German texts. Without one it starts on a temporary
// folder holding the installed files of $RUFWERK_BIN_DIR (build/bin).
// Prints one line per file written; a window that does not open is an error, and the run ends with
// a failure once every other window is written.

#include "ConsoleTestSupport.h"
#include "ConsoleWindows.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "SimulatedPbx.h"
#include "branch/BranchEditor.h"
#include "feed/MonitorClient.h"
#include "feed/RecordGridModel.h"
#include "shared/Monitor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

using namespace rufwerk;

namespace {

// Three branch systems in an empty branch table, so the branch list has rows to colour.
void seedBranches(const QString& home)
{
    const EmbeddedDb db(home + QStringLiteral("/stadat.mdb"), HiddenValues::build().StadatDbPassword,
                        stadatSchema());
    DbTable table;
    if (!db.readTable(QStringLiteral("Niederlassung"), &table) || !table.rows.isEmpty())
        return;
    const QList<QList<QByteArray>> rows{{"Filiale Nord", "192.168.20.5", "7000", "1"},
                                        {"Filiale Sued", "192.168.30.5", "7000", "2"},
                                        {"Lager", "192.168.40.5", "7000", "3"}};
    for (const QList<QByteArray>& row : rows)
        (void)db.appendRow(QStringLiteral("Niederlassung"), {"name1", "benname", "pw", "aktiv"}, row);
}

// A monitor feed on a loopback port that sends records of the main system and two branches and a
// link status (main, ACD and the first two branches up): the windows show live records and link
// colours, as beside a running service. Returns false when the console did not take them.
bool showLiveRecords(Monitor& monitor, test::SimulatedPbx& feed)
{
    MonitorClient* client = monitorClientOf(monitor);
    if (!client || !feed.listening())
        return false;
    monitor.ui.txtPort->setText(QString::number(feed.port()));
    client->Timer1_Timer();
    client->Timer3_Timer();
    if (!feed.waitForConnections(1, 5000))
        return false;
    const QByteArray types[] = {"IVIN", "IVOT", "ITRS", "IVOT", "POT "};
    const char letters[] = {' ', 'B', ' ', 'C', ' ', 'B'};
    QByteArray messages;
    int records = 0;
    for (int i = 0; i < 18; ++i) {
        test::Call call;
        call.type = types[i % 5];
        const int minute = 8 * 60 + i * 7;
        call.time = QByteArray::number(minute / 60).rightJustified(2, '0') + ':' +
                    QByteArray::number(minute % 60).rightJustified(2, '0');
        call.extension = QByteArray::number(200 + (i * 13) % 80);
        call.number = "030" + QByteArray::number(4711000 + i * 3917);
        call.duration = "00:0" + QByteArray::number(i % 10) + ":" + QByteArray::number(10 + i * 3 % 50);
        call.ringOrCharge = call.type.startsWith('I') ? QByteArray("0:0") + QByteArray::number(i % 10)
                                                      : QByteArray::number(i % 7) + ".20";
        const char letter = letters[i % 6];
        QByteArray line = "16.12.26*" + test::printLine(call);
        line[11] = letter;
        const int link = letter == ' ' ? 1 : letter - 'A' + 1;
        messages += "SMDR_" + QByteArray::number(link) + line + "\r\n";
        ++records;
    }
    messages += "LAN_S 11100000001" + QByteArray("0000000000/") + "00003\r\n";
    feed.send(messages);
    monitor.ui.txtPort->setText(QStringLiteral("4728")); // what the box shows beside a real service
    return QTest::qWaitFor([client, records] { return client->model()->rowCount() == records; }, 5000);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc < 2) {
        err << "usage: kalvora_screenshots <output folder> [program folder]\n";
        return 2;
    }
    const QString outputFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputFolder);
    QTemporaryDir scratch;
    const QString home = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path();
    if (argc <= 2) {
        // A fresh folder gets the installed files, as an installation has them.
        const QString installed = qEnvironmentVariable("RUFWERK_BIN_DIR");
        for (const char* name : {"stadat.mdb", "Carrier1.mdb", "mdb.bin", "adm_engl.ini", "adm_holl.ini"}) {
            if (!installed.isEmpty())
                QFile::copy(installed + QLatin1Char('/') + QLatin1String(name),
                            home + QLatin1Char('/') + QLatin1String(name));
        }
    }
    test::HomeFolder homeFolder(home);
    test::ScriptedDialogs dialogs; // a box would otherwise wait for a click

    Monitor monitor;
    if (!monitor.Form_Load()) {
        err << "the console refused to start in " << home << "\n";
        return 1;
    }
    // The timers stay off: the feed below stands in for the service.
    for (QTimer* timer : monitor.findChildren<QTimer*>())
        timer->stop();
    monitor.show();
    seedBranches(home);
    if (BranchEditor* branches = branchEditorOf(monitor))
        branches->LoadBranchPbxGrid();
    test::SimulatedPbx feed;
    if (!showLiveRecords(monitor, feed)) {
        err << "the console did not show the live records\n";
        return 1;
    }

    int failures = 0;
    for (const test::ConsoleWindow& window : test::consoleWindows()) {
        QWidget* widget = window.open(monitor);
        if (!widget) {
            err << "the window of " << window.file << " did not open\n";
            ++failures;
            continue;
        }
        widget->show();
        QApplication::processEvents();
        const QString path = outputFolder + QLatin1Char('/') + window.file;
        if (!widget->grab().save(path)) {
            err << "cannot write " << path << "\n";
            ++failures;
            continue;
        }
        out << path << "\n";
        if (widget != &monitor)
            widget->close();
        QApplication::processEvents();
    }
    return failures == 0 ? 0 : 1;
}
