#pragma once

#include "shared/MonitorControls.h"

#include <QMainWindow>
#include <QString>

namespace rufwerk {

// The console's main window: one instance for the program's life, reached by Monitor::instance().
// The constructor builds every control and lets each feature area connect its handlers; Form_Load
// runs the start-up.
class Monitor final : public QMainWindow {
    Q_OBJECT

public:
    explicit Monitor(QWidget* parent = nullptr);
    ~Monitor() override;

    [[nodiscard]] static Monitor* instance();

    // The start-up. Returns false when the program must end without showing the window (a program
    // folder on a network).
    bool Form_Load();

    MonitorControls ui;
    // State of the monitor connection: "Go" or "Stop".
    QString Coolbar1Tag;

    void setStatusText(const QString& text);
    [[nodiscard]] QString statusText() const;

    // Position of the window's outer frame in twips.
    [[nodiscard]] float Top() const;
    [[nodiscard]] float Left() const;
    void setTop(float twips);
    void setLeft(float twips);

    // A click on toolbar button index (1 to 5); key is the button's key ("end" for button 4).
    void Coolbar1_RunButton(int index, const QString& key);
    // A choice in the drop-down menu of toolbar button buttonIndex: entry 1 German, 2 English, 3 Dutch.
    void Coolbar1_ChooseLanguage(int buttonIndex, int entryIndex, const QString& key);
    // Closes every window of the program, this one included; the program ends with its last window.
    void AppExit();
    // The link to the publisher's web page on tab 4.
    void Label4_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildToolbar();
    void buildTab1(QWidget* page);
    void buildTab2(QWidget* page);
    void buildTab3(QWidget* page);
    void buildTab4(QWidget* page);
    void buildTab5(QWidget* page);
    void buildTab6(QWidget* page);
    void buildTimers();
    void nameControlsForAccessibility();

    bool m_appExitRunning = false;
};

} // namespace rufwerk
