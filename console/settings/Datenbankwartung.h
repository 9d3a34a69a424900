#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rufwerk {

class Monitor;

// The retention dialog: how many months the collector keeps its month files. Non-modal; one
// window at a time, which reads "dbClear" anew each time it is opened and is gone once closed.
class Datenbankwartung final : public QDialog {
    Q_OBJECT
public:
    // Shows the open dialog again, or opens a new one placed by the main window.
    static Datenbankwartung* showFor(Monitor& monitor);
    // The open dialog, if any.
    [[nodiscard]] static Datenbankwartung* instance();

    explicit Datenbankwartung(QWidget* parent = nullptr);

    // Placement 500 twips right of and below the main window, texts, then the stored value.
    void Form_Load(const Monitor& monitor);
    void Command2_SaveRetention(); // "OK": range check, save, close
    void Command1_Cancel();        // "Abbrechen": close without saving

    QLabel* sevText2 = nullptr; // the note
    QGroupBox* Frame1 = nullptr;
    QLineEdit* sevText1 = nullptr; // months, digits only
    QLabel* sevText1Label = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
};

} // namespace rufwerk
