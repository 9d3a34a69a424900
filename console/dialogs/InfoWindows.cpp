/*
 * Builds two non-modal windows, the info window with support contacts and the restart question,
 * each deleted on close and tracked by a file-level QPointer. showInfo and showInfoNeustart make a
 * new window whenever the tracked one is gone or hidden, run its Form_Load, then show and raise
 * it. Form_Load places the window relative to the Monitor window; for the restart question it also
 * fills every text from the language file. The mail label acts as a link through an event filter,
 * and the restart question's first button ends the program.
 */
#include "dialogs/InfoWindows.h"

#include "dialogs/CenterForm.h"
#include "lang/LanguageFile.h"
#include "shared/Hauptmodul.h"
#include "shared/Monitor.h"
#include "shared/Publisher.h"
#include "shared/Twips.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace rufwerk {

namespace {

// Object and accessible name are both set, so assistive tools read the fixed name; a later
// setAccessibleName can still replace it.
template <typename T> T* named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    widget->setAccessibleName(name);
    return widget;
}

// A label that shows text gets no name of its own, so Qt announces the text it shows now.
template <typename T> T* showing(T* label, const QString& name)
{
    label->setObjectName(name);
    return label;
}

// The title label with its colour gradient.
class GradientLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The gradient is painted first and the label's own painting then draws the text over it.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().topRight());
        gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
        gradient.setColorAt(1, QColor(0xb8, 0xcc, 0xe8));
        painter.fillRect(rect(), gradient);
        // The painter is ended before the base paint, because the base class opens its own painter
        // on the same widget.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// Each pointer turns null once its window, deleted on close, is gone.
QPointer<info> g_info;
QPointer<Info_neustart> g_restartQuestion;

} // namespace

info::info()
{
    setObjectName(QStringLiteral("info"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Info"));
    // Size given in twips and converted for this widget, then fixed so the layout cannot stretch
    // the window.
    setFixedSize(twipsToPixelsX(this, 8325), twipsToPixelsY(this, 3930));

    roLabel1 = showing(new GradientLabel(QStringLiteral("Info")), QStringLiteral("roLabel1"));
    QPalette titlePalette = roLabel1->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    roLabel1->setPalette(titlePalette);
    QFont titleFont = roLabel1->font();
    titleFont.setBold(true);
    // The title font is 1.4 times the label's current point size, and bold.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    roLabel1->setFont(titleFont);
    roLabel1->setMargin(6);

    Frame1 = named(new QGroupBox(QStringLiteral("Support")), QStringLiteral("Frame1"));
    Picture1 = named(new QLabel, QStringLiteral("Picture1"));
    Picture1->setPixmap(publisherLogo(QSize(64, 48)));
    Label3 = showing(new QLabel(kPublisherPhone), QStringLiteral("Label3"));
    Label4 = showing(new QLabel(kPublisherMailAddress), QStringLiteral("Label4"));
    QPalette linkPalette = Label4->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(linkPalette);
    Label4->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so the window filters the label's mouse events to make it act
    // as a link.
    Label4->installEventFilter(this);
    Label5 = showing(new QLabel(kPublisherFax), QStringLiteral("Label5"));
    Command1 = named(new QPushButton(QStringLiteral("&OK")), QStringLiteral("Command1"));
    Frame1->setAccessibleName(QStringLiteral("Support"));
    Command1->setAccessibleName(QStringLiteral("OK"));

    auto* support = new QGridLayout(Frame1);
    support->addWidget(Picture1, 0, 0, 3, 1);
    support->addWidget(Label3, 0, 1);
    support->addWidget(Label4, 1, 1);
    support->addWidget(Label5, 2, 1);
    support->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(roLabel1);
    layout->addWidget(Frame1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    layout->addLayout(buttons);

    connect(Command1, &QPushButton::clicked, this, &info::Command1_CloseInfo);
}

void info::Form_Load()
{
    // The window opens 1000 twips right of and below the Monitor window's top left corner; with no
    // Monitor it keeps its default place.
    if (const Monitor* monitor = Monitor::instance())
        placeWindow(this, double(monitor->Left()) + 1000, double(monitor->Top()) + 1000);
}

void info::Command1_CloseInfo()
{
    close();
}

QString contactMailLink()
{
    // Subject and body are fixed here and not taken from the language file; the body is left
    // empty.
    return QStringLiteral("mailto:") + kPublisherMailAddress + QStringLiteral("?Subject=") +
           QStringLiteral("Frage zur TK Analyse- Software (Admin) ") + QStringLiteral("&Body=");
}

void info::Label4_Click()
{
    // Without a mail program nothing happens, as the user expects of a link.
    QDesktopServices::openUrl(QUrl(contactMailLink()));
}

bool info::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label4 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label4_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

Info_neustart::Info_neustart()
{
    setObjectName(QStringLiteral("Info_neustart"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(twipsToPixelsX(this, 5655), twipsToPixelsY(this, 2550));

    Image1 = named(new QLabel, QStringLiteral("Image1"));
    // The question icon comes from the current style, sized to 32 by 32 pixels.
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    Label1 = showing(new QLabel, QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label2 = showing(new QLabel, QStringLiteral("Label2"));
    Command1 = named(new QPushButton, QStringLiteral("Command1"));
    Command2 = named(new QPushButton, QStringLiteral("Command2"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(Image1, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(Label1, 0, 1, 1, 3);
    layout->addWidget(Label2, 1, 1, 1, 3);
    layout->addWidget(Command1, 2, 2);
    layout->addWidget(Command2, 2, 3);
    layout->setColumnStretch(1, 1);

    connect(Command1, &QPushButton::clicked, this, &Info_neustart::Command1_EndNow);
    connect(Command2, &QPushButton::clicked, this, &Info_neustart::Command2_Later);
}

void Info_neustart::Form_Load()
{
    if (const Monitor* monitor = Monitor::instance())
        CenterForm(*this, *monitor);
    // Texts are set here rather than in the constructor, so a restart question that skipped
    // Form_Load would show empty labels and buttons.
    Label1->setText(GetLangText(
        QStringLiteral("Damit die Änderungen wirksam werden, müssen Sie das Programm neu starten.")));
    Label2->setText(GetLangText(QStringLiteral("Programm jetzt beenden?")));
    Command1->setText(GetLangText(QStringLiteral("ja")));
    Command2->setText(GetLangText(QStringLiteral("nein")));
    // Set after the texts, so each button's accessible name is its translated caption.
    for (QPushButton* choice : {Command1, Command2})
        choice->setAccessibleName(choice->text());
}

void Info_neustart::Command1_EndNow()
{
    // The first button ends the program, while the second only closes this window.
    Hauptmodul::EndProgram();
}

void Info_neustart::Command2_Later()
{
    close();
}

// A closed window is unloaded, even while its deletion is still pending: the next show loads a new one.
info* showInfo()
{
    // A hidden window still awaiting deletion is left to its own deletion; g_info then tracks the
    // new window.
    if (!g_info || !g_info->isVisible()) {
        g_info = new info;
        // Placed before the first show, since its place depends only on the Monitor window's
        // corner, not on its own outer size.
        g_info->Form_Load();
    }
    g_info->show();
    g_info->raise();
    return g_info;
}

Info_neustart* showInfoNeustart()
{
    if (!g_restartQuestion || !g_restartQuestion->isVisible()) {
        g_restartQuestion = new Info_neustart;
        // Shown before it is placed: only a window on the screen knows its outer size, frame included.
        g_restartQuestion->show();
        g_restartQuestion->Form_Load();
    }
    // For a copy already visible this only brings it to the front; it is not filled or placed
    // again.
    g_restartQuestion->show();
    g_restartQuestion->raise();
    return g_restartQuestion;
}

} // namespace rufwerk
