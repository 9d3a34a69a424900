/*
 * Holds a single non-modal retention dialog. showFor reuses the window kept in a guarded static
 * pointer, or builds a new one and fills it through Form_Load. The constructor only creates and
 * lays out the widgets. Form_Load places the window, sets the translated texts and loads the
 * stored months from rufwerk.ini. OK range-checks and writes the value, then closes, and the
 * window deletes itself on close.
 */
#include "settings/Datenbankwartung.h"

#include "ProgramFolder.h"
#include "lang/LanguageFile.h"
#include "settings/Retention.h"
#include "shared/Monitor.h"
#include "shared/Twips.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cmath>

namespace rufwerk {
namespace {

QPointer<Datenbankwartung>& openDialog()
{
    // QPointer turns null when the dialog is deleted, so a closed window is never handed out
    // again.
    static QPointer<Datenbankwartung> dialog;
    return dialog;
}

// This is the offset from the main window's top-left corner in twips; Form_Load converts it to
// pixels separately for each axis.
constexpr double kOffsetTwips = 500;

} // namespace

Datenbankwartung* Datenbankwartung::showFor(Monitor& monitor)
{
    QPointer<Datenbankwartung>& dialog = openDialog();
    if (!dialog) {
        // Form_Load runs only for a new window, so showing an open one again keeps what the user
        // has typed.
        dialog = new Datenbankwartung;
        dialog->Form_Load(monitor);
    }
    dialog->show();
    dialog->raise();
    return dialog;
}

Datenbankwartung* Datenbankwartung::instance()
{
    return openDialog();
}

Datenbankwartung::Datenbankwartung(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Datenbankwartung"));
    // Because the dialog deletes itself on close, showFor can detect a closed dialog through the
    // QPointer and then reads the setting anew.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    sevText2 = new QLabel(this);
    sevText2->setObjectName(QStringLiteral("sevText2"));
    sevText2->setWordWrap(true);
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    sevText1 = new QLineEdit(Frame1);
    sevText1->setObjectName(QStringLiteral("sevText1"));
    sevText1Label = new QLabel(Frame1);
    sevText1Label->setObjectName(QStringLiteral("sevText1_label"));
    sevText1Label->setBuddy(sevText1);
    Command1 = new QPushButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(this);
    Command2->setObjectName(QStringLiteral("Command2"));
    // As the default button, OK is triggered by Enter in the months field.
    Command2->setDefault(true);

    auto* months = new QHBoxLayout(Frame1);
    months->addWidget(sevText1);
    months->addWidget(sevText1Label);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command2);
    buttons->addWidget(Command1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(sevText2);
    layout->addLayout(buttons);

    connect(Command2, &QPushButton::clicked, this, &Datenbankwartung::Command2_SaveRetention);
    connect(Command1, &QPushButton::clicked, this, &Datenbankwartung::Command1_Cancel);
}

void Datenbankwartung::Form_Load(const Monitor& monitor)
{
    move(twipsToPixelsX(&monitor, monitor.Left() + kOffsetTwips),
         twipsToPixelsY(&monitor, monitor.Top() + kOffsetTwips));
    setWindowTitle(GetLangText(QStringLiteral("Datenbankoptionen")));
    sevText2->setText(GetLangText(QStringLiteral(
        "Veraltete Daten werden beim nächsten automatischen Wartungszyklus unwiederbringlich gelöscht!")));
    Frame1->setTitle(GetLangText(QStringLiteral("Aufbewahrungsdauer der Verbindungsdaten")));
    sevText1Label->setText(GetLangText(QStringLiteral("Monate")));
    Command1->setText(GetLangText(QStringLiteral("Abbrechen")));
    Command2->setText(GetLangText(QStringLiteral("OK")));
    // The validator accepts digits only, and also accepts an empty text; the bounds 1 to 99 are
    // applied on OK by retentionChecked.
    sevText1->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), sevText1));
    sevText1->setText(LoadRetentionSetting(programFile(QStringLiteral("rufwerk.ini"))));
    // The accessible names are taken from the texts set just above, so this step has to come after
    // them.
    for (QWidget* w : std::initializer_list<QWidget*>{this, sevText1, Command1, Command2})
        w->setAccessibleName(w == this       ? windowTitle()
                             : w == sevText1 ? sevText1Label->text()
                                             : static_cast<QPushButton*>(w)->text());
}

void Datenbankwartung::Command2_SaveRetention()
{
    // The checked text goes back into the field before it is saved, so "0" becomes "1" and "150"
    // becomes "99"; the write's result is ignored.
    sevText1->setText(retentionChecked(sevText1->text()));
    (void)SaveRetentionSetting(programFile(QStringLiteral("rufwerk.ini")), sevText1->text());
    close();
}

void Datenbankwartung::Command1_Cancel()
{
    close();
}

} // namespace rufwerk
