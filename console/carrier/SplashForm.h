#pragma once

#include <QWidget>

class QFrame;
class QLabel;

namespace rufwerk {

// The wait window "frmSplash" shown while the carrier table is rewritten: no title text, a frame
// that closes the window when clicked, two labels.
class SplashForm final : public QWidget {
    Q_OBJECT
public:
    SplashForm();

    void Frame1_Click();

    QFrame* Frame1 = nullptr;
    QLabel* lblCompanyProduct = nullptr;
    QLabel* lblProductName = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace rufwerk
