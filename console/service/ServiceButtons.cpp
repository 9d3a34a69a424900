/*
 * Wires the main window's service buttons, start-up timer and tab strip to a ServiceSequencer,
 * which queues the start, stop and probe sequences, and to runServiceProgram for install and
 * uninstall. connectServiceControl creates one ServiceButtons as a child of the window named
 * "ServiceButtons"; the handlers find it again by that name, so connectServiceControl must run
 * before any of them. The nested Surface adapts the window's widgets to the ServiceButtonSurface
 * calls the sequencer makes. Each finished sequence emits sequenceEnded, and each install or
 * uninstall program emits serviceProgramEnded.
 */
#include "service/ServiceButtons.h"

#include "app/ConsoleValues.h"
#include "app/Monitor.h"
#include "dialogs/Dialogs.h"
#include "lang/LanguageFile.h"
#include "service/ServiceCommands.h"
#include "service/ServiceControl.h"
#include "service/ServiceProgram.h"
#include "settings/SettingsEditor.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace rufwerk {
namespace {

void setWhiteBackground(QLineEdit* box)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, Qt::white);
    box->setPalette(palette);
}

} // namespace

// The main window as the service sequences see it.
class ServiceButtons::Surface final : public ServiceButtonSurface {
public:
    explicit Surface(Monitor& monitor) : m(monitor) {}

    void savePbxSettings() override { SavePbxSettings(m); }
    void setStatusText(StatusLabel label, const QString& text) override
    {
        (label == StatusLabel::Label1 ? m.ui.Label1 : m.ui.Label12)->setText(text);
    }
    void whitenPortBoxes() override
    {
        setWhiteBackground(m.ui.sevText2);
        setWhiteBackground(m.ui.sevText3);
    }
    void whitenBranchRows() override
    {
        QTableWidget* grid = m.ui.sevGrid1;
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column) {
                // Cells that were never filled have no item, so the null check skips them instead
                // of creating items.
                if (QTableWidgetItem* cell = grid->item(row, column))
                    cell->setBackground(Qt::white);
            }
        }
    }
    void setUninstallEnabled(bool enabled) override { m.ui.Command5->setEnabled(enabled); }
    // NoService and Stopped can be shown untranslated for rows whose table entry asks so; the
    // three failure parts and NoAnswer are always looked up in the language file.
    QString statusText(StatusText text, bool translated) override
    {
        switch (text) {
        case StatusText::NoService:
            return translated ? GetLangText(QStringLiteral("kein Dienst installiert"))
                              : QStringLiteral("kein Dienst installiert");
        case StatusText::Stopped:
            return translated ? GetLangText(QStringLiteral("Dienst gestoppt"))
                              : QStringLiteral("Dienst gestoppt");
        case StatusText::NotStarted:
            return GetLangText(QStringLiteral("Dienst nicht gestartet:"));
        case StatusText::NotStopped:
            return GetLangText(QStringLiteral("Dienst nicht gestoppt:"));
        case StatusText::NoAnswer:
            return GetLangText(QStringLiteral("keine Antwort von systemctl"));
        }
        // An enum value outside the five listed gives an empty text.
        return {};
    }

private:
    Monitor& m;
};

// Members are built in declaration order: the control first, then the surface over the window,
// then the sequencer, which keeps references to both. The window is the parent, so this object
// goes with it.
ServiceButtons::ServiceButtons(Monitor& monitor)
    : QObject(&monitor), m_control(new ServiceControl(this)), m_surface(std::make_unique<Surface>(monitor)),
      m_sequencer(std::make_unique<ServiceSequencer>(*m_control, *m_surface))
{
    setObjectName(QStringLiteral("ServiceButtons"));
}

// The control goes first (as a child it would go last): its running calls are abandoned before
// the sequences they would continue are gone.
ServiceButtons::~ServiceButtons()
{
    delete m_control;
    // An install or uninstall still running reports to nobody.
    for (QProcess* program : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        program->disconnect();
}

ServiceButtons* ServiceButtons::of(Monitor& monitor)
{
    // Gives null if connectServiceControl has not run for this window; the handlers below rely on
    // it having run.
    return monitor.findChild<ServiceButtons*>(QStringLiteral("ServiceButtons"), Qt::FindDirectChildrenOnly);
}

void Command4_InstallService(Monitor& m)
{
    ServiceButtons* buttons = ServiceButtons::of(m);
    runServiceProgram(buttons, serviceProgramPath(), QStringLiteral("-install"),
                      [&m, buttons](const QString& report) {
                          Dialogs::messageNonModal(&m, AppTitle, report);
                          emit buttons->serviceProgramEnded(report);
                      });
    // The labels are cleared right after the program is launched, not when it ends.
    m.ui.Label1->clear();
    m.ui.Label12->clear();
}

void Command5_UninstallService(Monitor& m)
{
    ServiceButtons* buttons = ServiceButtons::of(m);
    runServiceProgram(buttons, serviceProgramPath(), QStringLiteral("-uninstall"),
                      [&m, buttons](const QString& report) {
                          Dialogs::messageNonModal(&m, AppTitle, report);
                          emit buttons->serviceProgramEnded(report);
                      });
}

void Timer2_Timer(Monitor& m)
{
    // Off at once, so the probe runs once whatever it finds and however long it takes.
    m.ui.Timer2->stop();
    ServiceButtons* buttons = ServiceButtons::of(m);
    buttons->sequencer().runProbe(ProbeCaller::Timer2, [buttons] { emit buttons->sequenceEnded(); });
}

void sevTabStrip1_CheckService(Monitor& m)
{
    // Tabs 5 and 6 (after "Dienst-Installation") reload the branch list.
    if (m.ui.sevTabStrip1->currentIndex() + 1 > 4)
        m.ui.leseTimer->start();
    ServiceButtons* buttons = ServiceButtons::of(m);
    // A tab change probes as TabChange, so a missing unit shows its text untranslated.
    buttons->sequencer().runProbe(ProbeCaller::TabChange, [buttons] { emit buttons->sequenceEnded(); });
}

void connectServiceControl(Monitor& m)
{
    auto* buttons = new ServiceButtons(m);
    // Each row's button is looked up by object name; a row whose button the window lacks is
    // skipped and gets no handler.
    for (const ServiceCommand& command : serviceCommands()) {
        auto* button = m.findChild<QPushButton*>(QLatin1String(command.button));
        if (!button)
            continue;
        // command is captured by reference. It is an element of the static array that
        // serviceCommands returns, so it lives as long as the program.
        QObject::connect(button, &QPushButton::clicked, buttons, [buttons, &command] {
            buttons->sequencer().runCommand(command, [buttons] { emit buttons->sequenceEnded(); });
        });
    }
    // Every connection uses buttons as its context, so the connections go away together with it.
    QObject::connect(m.ui.Command4, &QPushButton::clicked, buttons, [&m] { Command4_InstallService(m); });
    QObject::connect(m.ui.Command5, &QPushButton::clicked, buttons, [&m] { Command5_UninstallService(m); });
    QObject::connect(m.ui.Timer2, &QTimer::timeout, buttons, [&m] { Timer2_Timer(m); });
    QObject::connect(m.ui.sevTabStrip1, &QTabWidget::currentChanged, buttons,
                     [&m] { sevTabStrip1_CheckService(m); });
}

} // namespace rufwerk
