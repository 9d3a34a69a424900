/*
 * Helpers that the console tests use to steer and inspect the program. HomeFolder and UrlRecorder
 * each change a process-wide setting in their constructor and undo it in their destructor, so
 * their effect lasts exactly as long as the object. ScriptedDialogs installs a lambda that holds
 * `this` as the Dialogs answerer, so the object must outlive every box the code under test shows.
 * The free functions build or read "rufwerk.ini" content and read back the state of windows,
 * fields and grid rows.
 */
#include "ConsoleTestSupport.h"

#include "IniFile.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QWidget>
#include <QtGlobal>

namespace rufwerk::test {

HomeFolder::HomeFolder(const QString& path, const char* variable)
    : m_variable(variable), m_old(qgetenv(variable)), m_hadOld(qEnvironmentVariableIsSet(variable))
{
    qputenv(m_variable, QFile::encodeName(path));
}

HomeFolder::~HomeFolder()
{
    if (m_hadOld)
        qputenv(m_variable, m_old);
    else
        qunsetenv(m_variable);
}

ScriptedDialogs::ScriptedDialogs()
{
    // Each call first appends its box to the record, so even boxes that need no answer can be
    // checked afterwards.
    Dialogs::setAnswerer([this](const QString& kind, const QString& title, const QString& text) {
        boxes.append({kind, title, text});
        if (kind != QLatin1String("question"))
            return Dialogs::Answer::Ok;
        // Scripted answers are used up in order: with answers {No}, the first question gets No and
        // every later one gets Yes.
        return answers.isEmpty() ? Dialogs::Answer::Yes : answers.takeFirst();
    });
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Replaces the lambda holding `this` with an empty answerer before the object is gone.
    Dialogs::setAnswerer({});
}

} // namespace rufwerk::test

namespace rufwerk::test {

QByteArray settingsFile(const QList<std::pair<QByteArray, QByteArray>>& einstellungen)
{
    QByteArray content = QByteArrayLiteral("[Einstellungen]\r\n");
    for (const auto& [key, value] : einstellungen)
        content += key + '=' + value + "\r\n";
    return content;
}

QByteArray setting(const QString& folder, const QByteArray& key)
{
    return ReadIniValue(folder + QStringLiteral("/rufwerk.ini"), "Einstellungen", key, {});
}

QStringList visibleWindows()
{
    QStringList names;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            names.append(window->objectName());
    }
    // Sorted so that a comparison does not depend on the order topLevelWidgets returns.
    names.sort();
    return names;
}

void flushDeletes()
{
    // A null receiver makes Qt deliver the pending DeferredDelete events of all objects, not just
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString announcedName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QColor fieldColour(const QLineEdit* field)
{
    return field->palette().color(QPalette::Base);
}

QColor rowColour(const QTableWidget* grid, int row)
{
    // Only column 2 is checked; a row without that cell yields an invalid QColor.
    const QTableWidgetItem* item = grid->item(row, 2);
    return item ? item->background().color() : QColor();
}

UrlRecorder::UrlRecorder(const QString& scheme) : m_scheme(scheme)
{
    // Qt calls the handler by slot name, so the string "open" must stay equal to the name of the
    // slot in the header.
    QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder()
{
    QDesktopServices::unsetUrlHandler(m_scheme);
}

} // namespace rufwerk::test
