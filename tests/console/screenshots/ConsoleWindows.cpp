/*
 * Lists each console window with its screenshot file name, its caption and a function that opens
 * it on a started Monitor. The six tab entries switch the main window's tab strip and return the
 * monitor itself. The about box and the restart question return whatever their show functions
 * return. The two toolbar windows are opened by their show functions and then looked up among the
 * visible top-level widgets by object name, which gives nullptr when none is shown. The list is
 * rebuilt on every call in the same order, so callers can refer to an entry by its position.
 */
#include "ConsoleWindows.h"

#include "carrier/CarrierWindow.h"
#include "dialogs/InfoWindows.h"
#include "settings/SettingsEditor.h"
#include "shared/Monitor.h"

#include <QApplication>
#include <QTabWidget>

namespace rufwerk::test {

namespace {

// The main window on tab number `tab`.
std::function<QWidget*(Monitor&)> mainWindowOnTab(int tab)
{
    // The tab number is 1-based, as in the captions, so tab 1 selects index 0. The lambda captures
    // tab by value, so each entry keeps its own number.
    return [tab](Monitor& monitor) -> QWidget* {
        monitor.ui.sevTabStrip1->setCurrentIndex(tab - 1);
        return &monitor;
    };
}

// A top-level window that a toolbar button opened, found by its object name.
QWidget* topLevel(const QString& name)
{
    // Only visible windows count, so a hidden window left over with the same name is passed over.
    // The first match in topLevelWidgets order wins.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

QList<ConsoleWindow> consoleWindows()
{
    return {
        {QStringLiteral("console-main.png"),
         QStringLiteral("Main window, tab 1 (settings of the main telephone system)"), mainWindowOnTab(1)},
        {QStringLiteral("console-tab2-branches.png"), QStringLiteral("Tab 2: branch telephone systems"),
         mainWindowOnTab(2)},
        {QStringLiteral("console-tab3-monitor.png"), QStringLiteral("Tab 3: live records"),
         mainWindowOnTab(3)},
        {QStringLiteral("console-tab4-service.png"), QStringLiteral("Tab 4: installing the service"),
         mainWindowOnTab(4)},
        {QStringLiteral("console-tab5-serial.png"), QStringLiteral("Tab 5: serial port"), mainWindowOnTab(5)},
        {QStringLiteral("console-tab6-sql.png"), QStringLiteral("Tab 6: SQL server set-up"),
         mainWindowOnTab(6)},
        {QStringLiteral("console-info.png"), QStringLiteral("About box"),
         [](Monitor&) -> QWidget* { return showInfo(); }},
        {QStringLiteral("console-restart-question.png"),
         QStringLiteral("Restart question after a language change"),
         [](Monitor&) -> QWidget* { return showInfoNeustart(); }},
        {QStringLiteral("console-datenbankwartung.png"), QStringLiteral("Database maintenance"),
         [](Monitor& monitor) {
             showDatenbankwartung(monitor);
             return topLevel(QStringLiteral("Datenbankwartung"));
         }},
        {QStringLiteral("console-carrier.png"), QStringLiteral("Carrier tariffs"),
         [](Monitor& monitor) {
             showCarrierWindow(monitor);
             return topLevel(QStringLiteral("carrier"));
         }},
    };
}

} // namespace rufwerk::test
