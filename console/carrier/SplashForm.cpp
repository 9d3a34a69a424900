/*
 * Builds the frameless wait window: a boxed frame holding two labels whose texts come from the
 * language file. A mouse release on the frame reaches the window through an event filter and
 * closes it. Because the window is deleted on close, any holder must not keep a plain pointer to
 * it.
 */
#include "carrier/SplashForm.h"

#include "lang/LanguageFile.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace rufwerk {

SplashForm::SplashForm() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    // Closing deletes the window, which is why a holder such as the carrier form keeps it in a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    // A QFrame offers no click signal, so the window watches the frame's events itself.
    Frame1->installEventFilter(this);

    lblCompanyProduct = new QLabel(Frame1);
    lblCompanyProduct->setObjectName(QStringLiteral("lblCompanyProduct"));
    QFont bold = lblCompanyProduct->font();
    bold.setBold(true);
    lblCompanyProduct->setFont(bold);
    lblProductName = new QLabel(Frame1);
    lblProductName->setObjectName(QStringLiteral("lblProductName"));

    auto* inner = new QVBoxLayout(Frame1);
    inner->addWidget(lblCompanyProduct);
    inner->addWidget(lblProductName);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Frame1);

    // Form_Load
    lblCompanyProduct->setText(GetLangText(QStringLiteral("Daten werden übernommen")));
    lblProductName->setText(GetLangText(QStringLiteral("dieser Vorgang kann bis zu 20 Sek dauern")));
}

void SplashForm::Frame1_Click()
{
    close();
}

bool SplashForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Frame1 && event->type() == QEvent::MouseButtonRelease) {
        Frame1_Click();
        // Returning true consumes the release, so the frame does no further handling of it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace rufwerk
