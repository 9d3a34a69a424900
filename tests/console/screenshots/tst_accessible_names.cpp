// Every input control of every console window carries a name on the accessibility bus, taken from
// its visible label, and no two input controls of one window share a name: a screen reader can
// tell each field from the others.
#include "ConsoleTestSupport.h"
#include "ConsoleWindows.h"
#include "TestSupport.h"
#include "app/Monitor.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace rufwerk;

namespace {

bool isInputControl(const QWidget* widget)
{
    if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        // The line edit inside a combo box or spin box is part of that control.
        const QWidget* parent = line->parentWidget();
        return !qobject_cast<const QComboBox*>(parent) && !qobject_cast<const QAbstractSpinBox*>(parent) &&
               !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget))
        return !text->isReadOnly();
    return false;
}

// The text of the label that labels a control (a label whose buddy it is, or the frame around it).
QString labelText(QAccessibleInterface* face)
{
    for (const auto& [label, relation] : face->relations(QAccessible::Label)) {
        const QString text = label->text(QAccessible::Name).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// What a screen reader announces a control by: a drop-down list's own name is its current entry,
// so it is known by its label; any other control by its name, which must hold its label's text.
// Empty when the control has no label or its name does not say it.
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return {};
    const QString label = labelText(face);
    if (qobject_cast<QComboBox*>(widget))
        return label;
    const QString name = face->text(QAccessible::Name).trimmed();
    return !label.isEmpty() && name.contains(label) ? name : QString();
}

} // namespace

class TestAccessibleNames final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyInputControlNamedOnce_data();
    void everyInputControlNamedOnce();
    void cleanupTestCase();

private:
    test::ProgramFolder m_folder;
    std::unique_ptr<test::HomeFolder> m_home;
    std::unique_ptr<test::ScriptedDialogs> m_dialogs;
    std::unique_ptr<Monitor> m_monitor;
};

void TestAccessibleNames::initTestCase()
{
    for (const char* name : {"stadat.mdb", "Carrier1.mdb", "mdb.bin"})
        QVERIFY(m_folder.copyInstalled(QString::fromLatin1(name)));
    m_home = std::make_unique<test::HomeFolder>(m_folder.path());
    m_dialogs = std::make_unique<test::ScriptedDialogs>();
    qputenv("RUFWERK_SYSTEMCTL", "/bin/false");
    m_monitor = std::make_unique<Monitor>();
    QVERIFY(m_monitor->Form_Load());
    for (QTimer* timer : m_monitor->findChildren<QTimer*>())
        timer->stop();
    m_monitor->show();
}

void TestAccessibleNames::cleanupTestCase()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != m_monitor.get())
            window->close();
    }
    m_monitor.reset();
}

void TestAccessibleNames::everyInputControlNamedOnce_data()
{
    QTest::addColumn<int>("index");
    const QList<test::ConsoleWindow> windows = test::consoleWindows();
    for (int i = 0; i < windows.size(); ++i)
        QTest::newRow(qPrintable(windows[i].caption)) << i;
}

void TestAccessibleNames::everyInputControlNamedOnce()
{
    QFETCH(int, index);
    QWidget* window = test::consoleWindows().at(index).open(*m_monitor);
    QVERIFY(window);
    window->show();
    QCoreApplication::processEvents();

    QHash<QString, QString> owner; // name -> object name of the control that has it
    QStringList faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!isInputControl(widget) || widget->window() != window)
            continue;
        const QString name = accessibleName(widget);
        if (name.isEmpty())
            faults << widget->objectName() + QStringLiteral(": not named by a label");
        else if (owner.contains(name))
            faults << widget->objectName() + QStringLiteral(" and ") + owner[name] +
                          QStringLiteral(": both \"") + name + QLatin1Char('"');
        else
            owner.insert(name, widget->objectName());
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    if (window != m_monitor.get())
        window->close();
}

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
