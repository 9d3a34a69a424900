#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QGroupBox;

namespace rufwerk {

// The About box. One at a time: showInfo() loads it (placing it 1000 twips right of and below the
// main window) or shows the one that is open; "&OK" and the close box unload it.
class info final : public QDialog {
    Q_OBJECT

public:
    info();
    void Form_Load();
    void Command1_CloseInfo();
    // Opens a new mail to the publisher's contact address.
    void Label4_Click();

    QLabel* roLabel1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Picture1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* Command1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The restart question after a language change: centred on the main window; "ja" ends the
// program, "nein" closes the question.
class Info_neustart final : public QDialog {
    Q_OBJECT

public:
    Info_neustart();
    void Form_Load();
    void Command1_EndNow();
    void Command2_Later();

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
};

// Show the window, loading it first when it is not open; returns it.
info* showInfo();
Info_neustart* showInfoNeustart();

// The mail address link of the About box.
[[nodiscard]] QString contactMailLink();

} // namespace rufwerk
