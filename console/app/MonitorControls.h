#pragma once

#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace rufwerk {

// Every control of the main window, under its own name (also its Qt object name; an array element
// "sevText8(3)" is sevText8[3] here). A text field's caption or unit label is <name>Label.
struct MonitorControls {
    // Outside the tab strip.
    QToolBar* Coolbar1 = nullptr;
    std::array<QToolButton*, 5> Coolbar1Button{}; // buttons 1..5 at index 0..4
    QMenu* Coolbar1LanguageMenu = nullptr;
    QAction* menuDeutsch = nullptr;
    QAction* menuEnglisch = nullptr;
    QTabWidget* sevTabStrip1 = nullptr; // tab number n is index n - 1
    QProgressBar* sevProgressBar1 = nullptr;
    QLineEdit* txtPort = nullptr;
    QLabel* txtPortLabel = nullptr;
    QStatusBar* stBar = nullptr;
    QLabel* stBarText = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* leseTimer = nullptr;
    QTimer* SQL_Timer1 = nullptr;

    // Tab 1 "Einstellungen".
    QLineEdit* sevText1 = nullptr; // IP field
    QLabel* sevText1Label = nullptr;
    QLineEdit* sevText2 = nullptr;
    QLabel* sevText2Label = nullptr;
    QLineEdit* sevText3 = nullptr;
    QLabel* sevText3Label = nullptr;
    QComboBox* sevText4 = nullptr;
    QLabel* sevText4Label = nullptr;
    QCheckBox* sevCheck1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command8 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    // Tab 2 "zusätzliche TKA".
    QTableWidget* sevGrid1 = nullptr;
    QComboBox* sevText5_0 = nullptr;      // "sevText5(0)", the priority drop-down
    std::array<QLineEdit*, 2> sevText5{}; // only sevText5[1] ("sevText5(1)") is a text field
    std::array<QLabel*, 2> sevText5Label{};
    std::array<QLineEdit*, 2> sevText6{}; // sevText6[0] is an IP field
    std::array<QLabel*, 2> sevText6Label{};
    QPushButton* Command15 = nullptr;
    QPushButton* Command9 = nullptr;
    QPushButton* Command16 = nullptr;
    QPushButton* Command10 = nullptr;

    // Tab 3 "Daten Monitor".
    QTableView* Grid1 = nullptr;
    QLineEdit* Grid1Search = nullptr; // the search text of Grid1
    QLabel* Grid1SearchLabel = nullptr;

    // Tab 4 "Dienst-Installation".
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr; // link to the publisher's web page
    QLabel* Picture1 = nullptr;

    // Tab 5 "Com Schnittstelle".
    QLabel* Label10 = nullptr;
    QComboBox* cboPort = nullptr;
    QGroupBox* Frame2 = nullptr;
    QComboBox* cboSpeed = nullptr;
    QGroupBox* fraConnection = nullptr;
    QComboBox* cboDataBits = nullptr;
    QLabel* Label9 = nullptr;
    QComboBox* cboParity = nullptr;
    QLabel* Label8 = nullptr;
    QComboBox* cboStopBits = nullptr;
    QLabel* Label7 = nullptr;
    QGroupBox* Frame5 = nullptr;
    std::array<QRadioButton*, 4> optFlow{};
    QGroupBox* Frame7 = nullptr;
    std::array<QRadioButton*, 2> optEcho{};
    QPushButton* Command11 = nullptr;
    QPushButton* Command14 = nullptr;
    QPushButton* Command13 = nullptr;
    QPushButton* Command12 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;

    // Tab 6 "MS SQL".
    std::array<QLineEdit*, 7> sevText8{};
    std::array<QLabel*, 7> sevText8Label{};
    QListWidget* List1 = nullptr;
    QPushButton* Command17 = nullptr;
    QPushButton* Command19 = nullptr;
    QPushButton* Command20 = nullptr;
    QLabel* Label14 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QPushButton* Command18 = nullptr;
    QLabel* Label13 = nullptr;
};

} // namespace rufwerk
