/*
 * Connects the main window's settings tabs to the settings file. Loading copies the shown controls
 * into MonitorSettingsValues and lets LoadMonitorSettingsValues overwrite what the file supplies,
 * then shows the result. Keys that fail to parse therefore keep what the controls showed. Saving
 * reads the controls through shownValues. The handshake choice is kept as a dynamic property on
 * the Monitor: connectSettingsEditor sets it empty, and it changes each time a handshake option
 * becomes checked. The SQL login passes through three globals to SaveSqlSettingsValues.
 */
#include "settings/SettingsEditor.h"

#include "ProgramFolder.h"
#include "app/ConsoleValues.h"
#include "app/IpField.h"
#include "app/Monitor.h"
#include "dialogs/Dialogs.h"
#include "lang/LanguageFile.h"
#include "settings/Datenbankwartung.h"
#include "settings/MonitorSettings.h"
#include "settings/SerialLists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace rufwerk {

QString SqlServer;
QString SqlUser;
QString SqlPassword;

namespace {

// This is the name of the dynamic QObject property on the Monitor that holds the handshake choice
// text.
const char* const kHandshakeChoice = "HandshakeChoice";

QString settingsFile()
{
    return programFile(QStringLiteral("rufwerk.ini"));
}

template <std::size_t N> int chosenOption(const std::array<QRadioButton*, N>& options)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (options[i]->isChecked())
            return int(i);
    }
    return -1;
}

// Chooses one option of the group, or none for -1 (which an exclusive group does not allow by hand).
template <std::size_t N> void chooseOption(const std::array<QRadioButton*, N>& options, int index)
{
    if (index >= 0 && index < int(N)) {
        options[std::size_t(index)]->setChecked(true);
        return;
    }
    for (QRadioButton* option : options) {
        // An auto-exclusive button cannot be unchecked, so exclusivity is turned off for the
        // uncheck and then restored.
        const bool exclusive = option->autoExclusive();
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(exclusive);
    }
}

MonitorSettingsValues shownValues(const Monitor& m)
{
    // Each field comes from the current controls rather than from defaults, which is what lets
    // LoadMonitorSettings keep the shown state for unparsed keys.
    MonitorSettingsValues v;
    v.costIndex = m.ui.sevText4->currentIndex();
    v.pbxIp = ipFieldValue(m.ui.sevText1);
    v.smdrPort = m.ui.sevText2->text();
    v.acdPort = m.ui.sevText3->text();
    v.pelvanto = m.ui.sevCheck1->isChecked();
    v.port = m.ui.cboPort->currentIndex();
    v.speed = m.ui.cboSpeed->currentIndex();
    v.dataBits = m.ui.cboDataBits->currentIndex();
    v.parity = m.ui.cboParity->currentIndex();
    v.stopBits = m.ui.cboStopBits->currentIndex();
    v.handshake = chosenOption(m.ui.optFlow);
    v.echo = chosenOption(m.ui.optEcho);
    v.handshakeChoice = HandshakeChoice(m);
    v.comMode = ComMode;
    return v;
}

void show(Monitor& m, const MonitorSettingsValues& v)
{
    // Index -1 clears the selection of a combo box.
    m.ui.sevText4->setCurrentIndex(v.costIndex);
    showIpFieldValue(m.ui.sevText1, v.pbxIp);
    m.ui.sevText2->setText(v.smdrPort);
    m.ui.sevText3->setText(v.acdPort);
    m.ui.sevCheck1->setChecked(v.pelvanto);
    m.ui.cboPort->setCurrentIndex(v.port);
    m.ui.cboSpeed->setCurrentIndex(v.speed);
    m.ui.cboDataBits->setCurrentIndex(v.dataBits);
    m.ui.cboParity->setCurrentIndex(v.parity);
    m.ui.cboStopBits->setCurrentIndex(v.stopBits);
    // Checking an option fires the toggled connection, which stores that index as the choice. The
    // setProperty below then overwrites it with v.handshakeChoice.
    chooseOption(m.ui.optFlow, v.handshake);
    chooseOption(m.ui.optEcho, v.echo);
    m.setProperty(kHandshakeChoice, v.handshakeChoice);
    ComMode = v.comMode;
}

QString refusalText(SqlSaveResult result)
{
    switch (result) {
    case SqlSaveResult::PasswordNotStorable:
        return GetLangText(
            QStringLiteral("Das Passwort kann so nicht gespeichert werden. Bitte ein anderes wählen."));
    case SqlSaveResult::ServerNotStorable:
    case SqlSaveResult::UserNotStorable:
        return GetLangText(QStringLiteral("Server- oder Benutzername kann so nicht gespeichert werden."));
    // Saved and WriteFailed give an empty text, so SaveSqlSettings shows no message for them.
    case SqlSaveResult::Saved:
    case SqlSaveResult::WriteFailed:
        break;
    }
    return QString();
}

} // namespace

QString HandshakeChoice(const Monitor& monitor)
{
    return monitor.property(kHandshakeChoice).toString();
}

void LoadPropertySettings(Monitor& m)
{
    // This has to run before LoadMonitorSettings, because the loaded positions index these
    // entries.
    m.ui.cboPort->addItems(comPortEntries());
    m.ui.cboSpeed->addItems(comSpeedEntries());
    m.ui.cboDataBits->addItems(comDataBitsEntries());
    m.ui.cboParity->addItems(comParityEntries());
    m.ui.cboStopBits->addItems(comStopBitsEntries());
    for (QComboBox* list :
         {m.ui.cboPort, m.ui.cboSpeed, m.ui.cboDataBits, m.ui.cboParity, m.ui.cboStopBits}) {
        list->setEditable(false);
        // No entry is selected until the settings are loaded.
        list->setCurrentIndex(-1);
    }
}

void LoadMonitorSettings(Monitor& m)
{
    // The controls are read first, so a key that the file lacks or cannot parse leaves its control
    // as it was.
    MonitorSettingsValues values = shownValues(m);
    LoadMonitorSettingsValues(settingsFile(), values);
    show(m, values);
}

void SavePbxSettings(Monitor& m)
{
    (void)SavePbxSettingsValues(settingsFile(), shownValues(m));
}

void Command8_SavePbxSettings(Monitor& m)
{
    SavePbxSettings(m);
}

void Command11_SaveComSettings(Monitor& m)
{
    (void)SaveComSettingsValues(settingsFile(), shownValues(m));
}

void optFlow_Click(Monitor& m, int index)
{
    m.setProperty(kHandshakeChoice, QString::number(index));
}

SqlSaveResult SaveSqlSettings(QWidget* parent)
{
    const SqlSaveResult result =
        SaveSqlSettingsValues(settingsFile(), {SqlServer, SqlUser, SqlPassword}, CipherKey);
    // Only a refusal shows a message; a failed write returns just like a successful one.
    if (const QString refusal = refusalText(result); !refusal.isEmpty())
        Dialogs::message(parent, AppTitle, refusal, Dialogs::Icon::Warning);
    return result;
}

void Command20_SaveSqlSettings(Monitor& m)
{
    // Fields 0, 1 and 2 are server, user and password, trimmed before they are stored.
    SqlServer = m.ui.sevText8[0]->text().trimmed();
    SqlUser = m.ui.sevText8[1]->text().trimmed();
    SqlPassword = m.ui.sevText8[2]->text().trimmed();
    (void)SaveSqlSettings(&m);
}

void connectSettingsEditor(Monitor& m)
{
    // The choice stays empty until a handshake option is checked, either by a click or by loading.
    m.setProperty(kHandshakeChoice, QString());
    QObject::connect(m.ui.Command8, &QPushButton::clicked, &m, [&m] { Command8_SavePbxSettings(m); });
    QObject::connect(m.ui.Command11, &QPushButton::clicked, &m, [&m] { Command11_SaveComSettings(m); });
    QObject::connect(m.ui.Command20, &QPushButton::clicked, &m, [&m] { Command20_SaveSqlSettings(m); });
    for (std::size_t i = 0; i < m.ui.optFlow.size(); ++i) {
        // Choosing an option in code counts as a click too, so a loaded handshake is the choice.
        QObject::connect(m.ui.optFlow[i], &QRadioButton::toggled, &m, [&m, i](bool chosen) {
            if (chosen)
                optFlow_Click(m, int(i));
        });
    }
}

void showDatenbankwartung(Monitor& m)
{
    Datenbankwartung::showFor(m);
}

} // namespace rufwerk
