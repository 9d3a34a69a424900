/*
 * Builds the main window and connects the handlers of its other parts. In Form_Load it fills the
 * program-wide values, refuses to run from a remote folder, places the window from the settings
 * file and sets every caption, grid and list. The settings come from one section of rufwerk.ini in
 * the program folder; readSetting reads them anew on each call, and the close button and the
 * language menu write them. The latest window is remembered in g_instance for Monitor::instance.
 * Closing stops the window's timers, and AppExit closes it and the other windows, guarded against
 * re-entry.
 */
#include "shared/Monitor.h"

#include "AtomicFile.h"
#include "HiddenValues.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "Version.h"
#include "branch/BranchEditor.h"
#include "carrier/CarrierWindow.h"
#include "dialogs/Dialogs.h"
#include "dialogs/InfoWindows.h"
#include "feed/MonitorClient.h"
#include "lang/LanguageFile.h"
#include "service/ServiceButtons.h"
#include "settings/SettingsEditor.h"
#include "shared/ConsoleValues.h"
#include "shared/Hauptmodul.h"
#include "shared/Publisher.h"
#include "shared/Twips.h"
#include "sql/SqlSetup.h"
#include "window/LocalStart.h"
#include "window/MonitorLayout.h"
#include "window/StartValues.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cmath>

namespace rufwerk {

namespace {

// Set by each constructor, so the last window made wins; it is cleared only by that same window's
// destructor.
Monitor* g_instance = nullptr;

const QByteArray kSettingsSection = QByteArrayLiteral("Einstellungen");

QString settingsFile()
{
    return programFile(QStringLiteral("rufwerk.ini"));
}

// Each call reads the file again, and nothing is cached here.
QByteArray readSetting(const QByteArray& key, const QByteArray& defaultValue)
{
    return ReadIniValue(settingsFile(), kSettingsSection, key, defaultValue);
}

// Said once at the start, on stderr and in a box: every setting then shows its default, and no save
// replaces the file.
void reportUnreadSettingsFile(const QString& reason)
{
    Dialogs::fault(nullptr, AppTitle, reason, Dialogs::Icon::Warning);
}

// A column width: the share of the grid's design width, rounded to whole twips, on the screen.
int columnWidth(const QWidget* grid, double gridWidthTwips, double share)
{
    // Example with a design width of 9000 twips, share 0.72 and 15 twips per pixel: 9000 × 0.72 =
    // 6480 twips, divided by 15 gives 432 pixels.
    return int(std::lround(std::round(gridWidthTwips * share) / twipsPerPixelX(grid)));
}

} // namespace

Monitor::Monitor(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Monitor"));
    g_instance = this;
    // The controls exist before the connect calls below, which attach their handlers to them.
    buildControls();
    nameControlsForAccessibility();
    connectSettingsEditor(*this);
    connectServiceControl(*this);
    connectMonitorClient(*this);
    connectBranchEditor(*this);
    // Creates the SqlSetupController as a child of this window.
    connectSqlSetup(*this);
}

Monitor::~Monitor()
{
    // A later window may have taken g_instance; only this window's own entry is cleared.
    if (g_instance == this)
        g_instance = nullptr;
}

Monitor* Monitor::instance()
{
    return g_instance;
}

bool Monitor::Form_Load()
{
    // Program-wide values.
    ui.Label1->clear();
    ui.Label12->clear();
    // The database name that the SQL set-up steps create and grant on.
    SqlDatabase = QStringLiteral("kalvora_db1");
    const HiddenValues hidden = HiddenValues::build();
    CarrierDbPassword = hidden.CarrierDbPassword;
    StadatDbPassword = hidden.StadatDbPassword;
    CipherKey = hidden.CipherKey;
    ConsoleVersion = QStringLiteral(RUFWERK_VERSION);

    // The language of this run.
    LanguageCode = languageCodeFromSetting(readSetting("Sprache", "49"));

    // Only from a local folder. The refusal writes nothing, not even into the language file.
    if (isRemoteFolder(startFolderPath(), fileSystemTypeProbe())) {
        Dialogs::message(nullptr, AppTitle,
                         peekLangText(QStringLiteral("Die Anwendung kann nur lokal gestartet werden!")));
        // False tells the caller that start-up was refused, and nothing after this point runs.
        return false;
    }

    // A settings file there that cannot be read: a link, a FIFO, a device, a folder, too large.
    if (const PlainFileContent settings = readPlainFile(settingsFile()); settings.refused())
        reportUnreadSettingsFile(settings.reason);

    // Position and caption.
    setTop(positionFromSetting(readSetting("monitor_top", "500")));
    setLeft(positionFromSetting(readSetting("monitor_left", "500")));
    setWindowTitle(QStringLiteral("Kalvora Port-Administrator  Vers. ") + ConsoleVersion);

    ui.Label2->setText(
        GetLangText(QStringLiteral("Zur Übernahme der Änderung, mussen Sie den Dienst neu starten.")));

    // The grids.
    auto* records = qobject_cast<QStandardItemModel*>(ui.Grid1->model());
    // Shares of Grid1's design width per column; together they add up to 0.97.
    const double recordShares[] = {0.72, 0.13, 0.12};
    const QString recordCaptions[] = {GetLangText(QStringLiteral("TK Anlagen Daten")),
                                      GetLangText(QStringLiteral("Uhrzeit")),
                                      GetLangText(QStringLiteral("Typ"))};
    for (int column = 0; column < 3; ++column) {
        // Without a standard item model the captions are skipped, but the widths are still set.
        if (records)
            records->setHorizontalHeaderItem(column, new QStandardItem(recordCaptions[column]));
        ui.Grid1->setColumnWidth(column, columnWidth(ui.Grid1, kRecordGridWidth, recordShares[column]));
    }
    struct BranchColumn {
        const char* key;
        QString caption;
        double share;
    };
    const BranchColumn branchColumns[] = {
        {"dbID", QStringLiteral("dbID"), 0.10},
        {"ID", GetLangText(QStringLiteral("ID")), 0.10},
        {"name", GetLangText(QStringLiteral("Externe TKA")), 0.40},
        {"ip", GetLangText(QStringLiteral("IP")), 0.30},
        {"port", GetLangText(QStringLiteral("Port")), 0.10},
        {"prio", GetLangText(QStringLiteral("Priorität")), 0.10},
    };
    ui.sevGrid1->setColumnCount(6);
    for (int column = 0; column < 6; ++column) {
        auto* header = new QTableWidgetItem(branchColumns[column].caption);
        // Stores the untranslated key next to the translated caption.
        header->setData(Qt::UserRole, QString::fromLatin1(branchColumns[column].key));
        ui.sevGrid1->setHorizontalHeaderItem(column, header);
        ui.sevGrid1->setColumnWidth(column,
                                    columnWidth(ui.sevGrid1, kBranchGridWidth, branchColumns[column].share));
    }
    // The dbID column stays in the grid but is hidden.
    ui.sevGrid1->setColumnHidden(0, true);

    // The drop-down lists.
    ui.sevText5_0->clear();
    // Ten entries, " 1" to " 10", each with a leading blank.
    for (int priority = 1; priority <= 10; ++priority)
        ui.sevText5_0->addItem(QLatin1Char(' ') + QString::number(priority));
    ui.sevText4->clear();
    ui.sevText4->addItem(GetLangText(QStringLiteral("Gebührenimpuls")));
    ui.sevText4->addItem(GetLangText(QStringLiteral("Wenn kein Gebührenimpuls dann Tabelle verwenden")));
    ui.sevText4->addItem(GetLangText(QStringLiteral("Tabelle")));

    // The label areas take the tab strip's background.
    const QColor background = ui.sevTabStrip1->widget(0)->palette().color(QPalette::Window);
    for (QWidget* area : std::initializer_list<QWidget*>{
             ui.sevText1Label, ui.sevText2Label, ui.sevText3Label, ui.sevText4Label, ui.sevText5Label[0],
             ui.sevText5Label[1], ui.sevText6Label[0], ui.sevText6Label[1], ui.sevCheck1}) {
        QPalette palette = area->palette();
        palette.setColor(QPalette::Window, background);
        area->setPalette(palette);
        // Without auto-fill the palette's Window colour would not be painted.
        area->setAutoFillBackground(true);
    }
    ui.Label14->clear();

    // The texts, in this order (it is the order of a new language file).
    ui.Frame3->setTitle(GetLangText(QStringLiteral("Datenbank und Benutzer anlegen")));
    ui.Command8->setText(GetLangText(QStringLiteral("speichern")));
    ui.Command1->setText(GetLangText(QStringLiteral("Dienst starten")));
    ui.Command2->setText(GetLangText(QStringLiteral("Dienst neu starten")));
    ui.Command10->setText(GetLangText(QStringLiteral("Dienst neu starten")));
    ui.Command3->setText(GetLangText(QStringLiteral("Dienst stoppen")));
    ui.Coolbar1Button[0]->setText(GetLangText(QStringLiteral("Carrier")));
    ui.Coolbar1Button[1]->setText(GetLangText(QStringLiteral("Datenbankwartung")));
    ui.Coolbar1Button[2]->setText(GetLangText(QStringLiteral("Sprache")));
    ui.Coolbar1Button[3]->setText(GetLangText(QStringLiteral("schließen")));
    ui.sevTabStrip1->setTabText(0, GetLangText(QStringLiteral("Einstellungen")));
    ui.sevTabStrip1->setTabText(1, GetLangText(QStringLiteral("zusätzliche TKA")));
    ui.sevTabStrip1->setTabText(2, GetLangText(QStringLiteral("Daten Monitor")));
    ui.sevTabStrip1->setTabText(3, GetLangText(QStringLiteral("Dienst-Installation")));
    ui.Command4->setText(GetLangText(QStringLiteral("Dienst installieren")));
    ui.Command5->setText(GetLangText(QStringLiteral("Dienst deinstallieren")));
    ui.Command9->setText(GetLangText(QStringLiteral("Speichern")));
    ui.Command17->setText(GetLangText(QStringLiteral("verfügbare MSSQL Server")));
    ui.Command18->setText(GetLangText(QStringLiteral("Datenbank anlegen")));
    ui.Command19->setText(GetLangText(QStringLiteral("Verbindung prüfen")));
    ui.sevText8Label[0]->setText(GetLangText(QStringLiteral("MS SQL Server")));
    ui.sevText8Label[1]->setText(GetLangText(QStringLiteral("Admin SQL Benutzer")));
    ui.sevText8Label[2]->setText(GetLangText(QStringLiteral("Admin SQL Password")));
    ui.sevText8Label[3]->setText(GetLangText(QStringLiteral("lokales Server DB-Verzeichnis")));
    ui.sevText8Label[4]->setText(GetLangText(QStringLiteral("SQL Benutzer")));
    ui.sevText8Label[5]->setText(GetLangText(QStringLiteral("SQL Password")));
    ui.sevText8Label[6]->setText(GetLangText(QStringLiteral("MS SQL Server")));
    ui.sevCheck1->setText(GetLangText(QStringLiteral("Anpassung für Pelvanto")));

    // The tick of the current language; other codes leave both entries unticked.
    if (LanguageCode == 49)
        ui.menuDeutsch->setChecked(true);
    else if (LanguageCode == 44)
        ui.menuEnglisch->setChecked(true);

    // The serial-port lists, then the settings into the controls of tabs 1 and 5 and into ComMode.
    LoadPropertySettings(*this);
    LoadMonitorSettings(*this);
    ui.Label13->clear();

    // Network or serial connection; tab 1 is selected either way.
    const bool serial = isSerialComMode(ComMode);
    // Tab 4 is usable only in serial mode, and tab 0 only otherwise.
    ui.sevTabStrip1->setTabEnabled(4, serial);
    ui.sevTabStrip1->setTabEnabled(0, !serial);
    ui.sevTabStrip1->setCurrentIndex(0);

    nameControlsForAccessibility();
    return true;
}

void Monitor::setStatusText(const QString& text)
{
    ui.stBarText->setText(text);
}

QString Monitor::statusText() const
{
    return ui.stBarText->text();
}

float Monitor::Top() const
{
    // Both positions are in twips, converted by windowTop and windowLeft.
    return windowTop(this);
}

float Monitor::Left() const
{
    return windowLeft(this);
}

void Monitor::setTop(float twips)
{
    placeWindow(this, Left(), twips);
}

void Monitor::setLeft(float twips)
{
    placeWindow(this, twips, Top());
}

void Monitor::Coolbar1_RunButton(int index, const QString& key)
{
    Q_UNUSED(key);
    // Index 3 is not handled here, because its menu entries come through Coolbar1_ChooseLanguage.
    switch (index) {
    case 1:
        showCarrierWindow(*this);
        break;
    case 2:
        showDatenbankwartung(*this);
        break;
    // Button 4 saves the window's position, then quits.
    case 4:
        // A failed write still lets the program end.
        WriteIniValue(settingsFile(), kSettingsSection, "monitor_top", positionSettingText(Top()));
        WriteIniValue(settingsFile(), kSettingsSection, "monitor_left", positionSettingText(Left()));
        AppExit();
        break;
    case 5:
        showInfo();
        break;
    default:
        break;
    }
}

void Monitor::Coolbar1_ChooseLanguage(int buttonIndex, int entryIndex, const QString& key)
{
    Q_UNUSED(key);
    if (buttonIndex != 3)
        return;
    // An entry without a code leaves the setting unchanged and shows nothing.
    const QByteArray code = languageCodeOfMenuEntry(entryIndex);
    if (code.isEmpty())
        return;
    // The new language applies from the next start; this run keeps its texts.
    WriteIniValue(settingsFile(), kSettingsSection, "Sprache", code);
    showInfoNeustart();
}

void Monitor::AppExit()
{
    // A nested call made during close() or closeAllWindows returns at once; the flag drops again
    // after both have finished.
    if (m_appExitRunning)
        return;
    m_appExitRunning = true;
    close();
    Hauptmodul::closeAllWindows();
    m_appExitRunning = false;
}

void Monitor::closeEvent(QCloseEvent* event)
{
    // A closed main window is unloaded: its timers stop with it. The other windows stay open.
    for (QTimer* timer : {ui.Timer1, ui.Timer2, ui.Timer3, ui.leseTimer, ui.SQL_Timer1})
        timer->stop();
    QMainWindow::closeEvent(event);
}

void Monitor::Label4_Click()
{
    QDesktopServices::openUrl(QUrl(kPublisherWebAddress));
}

bool Monitor::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on Label4 opens the address, and that event is then consumed;
    // everything else goes to the base filter.
    if (watched == ui.Label4 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label4_Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace rufwerk
