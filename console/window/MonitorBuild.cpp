// Builds the controls of the main window. Texts here are the design texts; Form_Load translates
// the ones that pass through the language file.
#include "shared/ElidingHeader.h"
#include "shared/IpField.h"
#include "shared/Monitor.h"
#include "shared/Publisher.h"
#include "shared/Twips.h"
#include "window/MonitorLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace rufwerk {

namespace {

// Sets the object name and returns the same pointer, so a widget is created, named and stored in
// one expression. The object name is also the fallback accessible name in
// nameControlsForAccessibility.
template <typename T> T* named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

QPushButton* button(const QString& name, const QString& text)
{
    return named(new QPushButton(text), name);
}

QLabel* label(const QString& name, const QString& text)
{
    return named(new QLabel(text), name);
}

// A text field with its caption or unit label ("<name>_label").
QLineEdit* textField(const QString& name, const QString& labelText, QLabel*& labelOut)
{
    auto* field = named(new QLineEdit, name);
    // The caption is named after the field with "_label" appended.
    labelOut = label(name + QStringLiteral("_label"), labelText);
    // As buddy, the caption's mnemonic moves focus to the field. The accessibility pass also names
    // the field by the caption's text.
    labelOut->setBuddy(field);
    return field;
}

// A label for messages of any length (a server's error text, say): it wraps, and asks the layout for
// no width of its own, so the window keeps its size.
QLabel* messageLabel(const QString& name)
{
    // The label first shows its own object name, e.g. "Label14", until code sets a message.
    QLabel* message = label(name, name);
    message->setWordWrap(true);
    message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return message;
}

// Draws its cells in the system's fixed-width font: record lines are fixed-column print lines.
class FixedWidthFontDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The base class has already filled the option from the model, so this font replaces any
        // font the model supplies. The metrics are rebuilt from it so size hints and eliding
        // measure the font that is drawn.
        option->font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        option->fontMetrics = QFontMetrics(option->font);
    }
};

QComboBox* dropDown(const QString& name, const QString& labelText, QLabel*& labelOut)
{
    auto* box = named(new QComboBox, name);
    // Not editable: the user can only pick entries added elsewhere. The caption is the box's
    // buddy, as in textField.
    box->setEditable(false);
    labelOut = label(name + QStringLiteral("_label"), labelText);
    labelOut->setBuddy(box);
    return box;
}

} // namespace

void Monitor::buildControls()
{
    // The first size comes from the design measures in twips of MonitorLayout.h, before any
    // control is added.
    resize(twipsToPixelsX(this, kClientWidth), twipsToPixelsY(this, kClientHeight));
    // The toolbar goes into the top toolbar area, above the central widget built next.
    buildToolbar();

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    ui.sevTabStrip1 = named(new QTabWidget, QStringLiteral("sevTabStrip1"));
    const QStringList captions{QStringLiteral("Einstellungen"),     QStringLiteral("ext. TKA"),
                               QStringLiteral("Daten-  Monitor"),   QStringLiteral("Dienst- Installation"),
                               QStringLiteral("Com Schnittstelle"), QStringLiteral("MS SQL")};
    // The pages are named sevTabStrip1_Tab1 to sevTabStrip1_Tab6 (tab + 1). All six exist before
    // the build functions below fetch them back by index 0 to 5 and fill them.
    for (int tab = 0; tab < captions.size(); ++tab) {
        auto* page = named(new QWidget, QStringLiteral("sevTabStrip1_Tab%1").arg(tab + 1));
        ui.sevTabStrip1->addTab(page, captions[tab]);
    }
    buildTab1(ui.sevTabStrip1->widget(0));
    buildTab2(ui.sevTabStrip1->widget(1));
    buildTab3(ui.sevTabStrip1->widget(2));
    buildTab4(ui.sevTabStrip1->widget(3));
    buildTab5(ui.sevTabStrip1->widget(4));
    buildTab6(ui.sevTabStrip1->widget(5));
    // Stretch 1 gives the tab widget all spare height, so the progress bar row below keeps its
    // natural height.
    layout->addWidget(ui.sevTabStrip1, 1);

    auto* bottom = new QHBoxLayout;
    ui.sevProgressBar1 = named(new QProgressBar, QStringLiteral("sevProgressBar1"));
    ui.sevProgressBar1->setRange(0, 10000);
    ui.sevProgressBar1->setValue(0);
    // The format has no %p, %v or %m placeholder, so the bar shows the word "Buffer" at any value
    // from 0 to 10000.
    ui.sevProgressBar1->setFormat(QStringLiteral("Buffer"));
    ui.sevProgressBar1->setTextVisible(true);
    ui.txtPort = named(new QLineEdit(QStringLiteral("4728")), QStringLiteral("txtPort"));
    // The port field starts with the text 4728 and is capped at 80 pixels wide, leaving the rest
    // of the row to the stretched progress bar.
    ui.txtPort->setMaximumWidth(80);
    // The monitor port's caption, so a screen reader names the field.
    ui.txtPortLabel = label(QStringLiteral("txtPort_label"), QStringLiteral("Dienst-Port"));
    ui.txtPortLabel->setBuddy(ui.txtPort);
    bottom->addWidget(ui.sevProgressBar1, 1);
    bottom->addWidget(ui.txtPortLabel);
    bottom->addWidget(ui.txtPort);
    layout->addLayout(bottom);
    setCentralWidget(central);

    ui.stBar = named(new QStatusBar, QStringLiteral("stBar"));
    ui.stBarText = named(new QLabel(QStringLiteral("Status: Offline")), QStringLiteral("stBarText"));
    // As a permanent widget with stretch 1, the status text fills the bar and is not hidden when a
    // temporary message is shown.
    ui.stBar->addPermanentWidget(ui.stBarText, 1);
    setStatusBar(ui.stBar);

    buildTimers();
}

void Monitor::buildToolbar()
{
    ui.Coolbar1 = named(new QToolBar, QStringLiteral("Coolbar1"));
    ui.Coolbar1->setMovable(false);
    ui.Coolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ui.Coolbar1->setIconSize(QSize(24, 24));
    const QStringList texts{QStringLiteral("Carrier "), QStringLiteral("Datenbankwartung"),
                            QStringLiteral("Sprache"), QStringLiteral("Schließen"), QStringLiteral("Info")};
    const QStringList keys{QString(), QString(), QString(), QStringLiteral("end"), QString()};
    const QStyle::StandardPixmap icons[] = {QStyle::SP_FileDialogDetailedView, QStyle::SP_DriveHDIcon,
                                            QStyle::SP_DesktopIcon, QStyle::SP_DialogCloseButton,
                                            QStyle::SP_MessageBoxInformation};
    // The three lists are read in step by index, so each must hold five entries. Only button 4,
    // "Schließen", carries a key: "end".
    for (int i = 0; i < 5; ++i) {
        auto* toolButton = named(new QToolButton, QStringLiteral("Coolbar1_Button%1").arg(i + 1));
        toolButton->setText(texts[i]);
        toolButton->setIcon(style()->standardIcon(icons[i]));
        toolButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        toolButton->setProperty("key", keys[i]);
        ui.Coolbar1->addWidget(toolButton);
        // Index 2 here is the third button, the one that gets the language menu below.
        ui.Coolbar1Button[size_t(i)] = toolButton;
        // i and the key are captured by value, so each button reports its own number 1 to 5 and
        // key. The close button, for example, calls Coolbar1_RunButton(4, "end").
        connect(toolButton, &QToolButton::clicked, this,
                [this, i, key = keys[i]] { Coolbar1_RunButton(i + 1, key); });
    }
    // Button 3 carries the language menu and opens it on a click; its handler does nothing.
    ui.Coolbar1LanguageMenu = named(new QMenu(this), QStringLiteral("Coolbar1LanguageMenu"));
    ui.menuDeutsch = ui.Coolbar1LanguageMenu->addAction(QStringLiteral("Deutsch"));
    ui.menuDeutsch->setObjectName(QStringLiteral("menuDeutsch"));
    ui.menuEnglisch = ui.Coolbar1LanguageMenu->addAction(QStringLiteral("Englisch"));
    ui.menuEnglisch->setObjectName(QStringLiteral("menuEnglisch"));
    // Checkable, so that each entry can show a tick.
    for (QAction* action : {ui.menuDeutsch, ui.menuEnglisch})
        action->setCheckable(true);
    // The ticks show the language of this run: a choice applies from the next start, so it leaves
    // them as the start-up set them.
    connect(ui.menuDeutsch, &QAction::triggered, this, [this] {
        // A checkable action has already flipped its tick when triggered is emitted; flipping it
        // again restores the tick to the state the start-up set.
        ui.menuDeutsch->setChecked(!ui.menuDeutsch->isChecked());
        // Reports button 3 and menu entry 1. languageCodeOfMenuEntry maps entry 1 to "49" and
        // entry 2, sent below, to "44".
        Coolbar1_ChooseLanguage(3, 1, QString());
    });
    connect(ui.menuEnglisch, &QAction::triggered, this, [this] {
        ui.menuEnglisch->setChecked(!ui.menuEnglisch->isChecked());
        Coolbar1_ChooseLanguage(3, 2, QString());
    });
    ui.Coolbar1Button[2]->setMenu(ui.Coolbar1LanguageMenu);
    // InstantPopup opens the menu as soon as the button is pressed.
    ui.Coolbar1Button[2]->setPopupMode(QToolButton::InstantPopup);
    addToolBar(Qt::TopToolBarArea, ui.Coolbar1);
}

void Monitor::buildTab1(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    ui.sevText1 =
        textField(QStringLiteral("sevText1"), QStringLiteral("IP Port der TK Anlage"), ui.sevText1Label);
    makeIpField(ui.sevText1);
    ui.sevText2 = textField(QStringLiteral("sevText2"), QStringLiteral("SMDR Port"), ui.sevText2Label);
    ui.sevText3 = textField(QStringLiteral("sevText3"), QStringLiteral("ACD Port"), ui.sevText3Label);
    ui.sevText4 = dropDown(QStringLiteral("sevText4"), QStringLiteral("Kosten berechnen "), ui.sevText4Label);
    ui.sevCheck1 =
        named(new QCheckBox(QStringLiteral("Anpassung für Pelvanto")), QStringLiteral("sevCheck1"));
    ui.Command1 = button(QStringLiteral("Command1"), QStringLiteral("Dienst starten"));
    ui.Command2 = button(QStringLiteral("Command2"), QStringLiteral("Dienst neu starten"));
    ui.Command3 = button(QStringLiteral("Command3"), QStringLiteral("Dienst stoppen"));
    ui.Command8 = button(QStringLiteral("Command8"), QStringLiteral("speichern"));
    ui.Label1 = label(QStringLiteral("Label1"), QStringLiteral("Label1"));
    ui.Label2 = label(QStringLiteral("Label2"),
                      QStringLiteral("Zur Übernahme der Änderung, mussen Sie den Dienst neu starten."));
    ui.Label2->setWordWrap(true);

    // Traced layout: the four fields take rows 0 to 3 in column 0 with their captions to the right
    // in column 1, the check box takes row 4 across both columns, Command8 row 5, and Label2 row 6
    // across four columns. row ends at 7.
    int row = 0;
    for (auto [field, fieldLabel] : {std::pair<QWidget*, QLabel*>{ui.sevText1, ui.sevText1Label},
                                     {ui.sevText2, ui.sevText2Label},
                                     {ui.sevText3, ui.sevText3Label},
                                     {ui.sevText4, ui.sevText4Label}}) {
        grid->addWidget(field, row, 0);
        grid->addWidget(fieldLabel, row, 1);
        ++row;
    }
    grid->addWidget(ui.sevCheck1, row++, 0, 1, 2);
    grid->addWidget(ui.Command8, row++, 0);
    // The service buttons and Label1 sit in column 3, rows 0 to 3, beside the fields. The stretch
    // on the empty column 2 pushes them to the right edge.
    grid->addWidget(ui.Command1, 0, 3);
    grid->addWidget(ui.Command2, 1, 3);
    grid->addWidget(ui.Command3, 2, 3);
    grid->addWidget(ui.Label1, 3, 3);
    grid->addWidget(ui.Label2, row++, 0, 1, 4);
    grid->setColumnStretch(2, 1);
    // Row 7, below Label2, takes the spare height, so the controls stay at the top of the page.
    grid->setRowStretch(row, 1);
}

void Monitor::buildTab2(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    // Starts with no rows and six columns. Only whole single rows can be selected, and cells
    // cannot be edited in place.
    ui.sevGrid1 = named(new QTableWidget(0, 6), QStringLiteral("sevGrid1"));
    ui.sevGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.sevGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.sevGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.sevGrid1->verticalHeader()->hide();
    useElidingHeader(ui.sevGrid1);
    // The fixed width is the design grid width plus the frame on both sides, so the columns get
    // the full design width.
    ui.sevGrid1->setFixedWidth(twipsToPixelsX(this, kBranchGridWidth) + 2 * ui.sevGrid1->frameWidth());

    ui.sevText5_0 = dropDown(QStringLiteral("sevText5(0)"), QStringLiteral("Priorität"), ui.sevText5Label[0]);
    ui.sevText5[1] = textField(QStringLiteral("sevText5(1)"), QStringLiteral("Name"), ui.sevText5Label[1]);
    ui.sevText6[0] = textField(QStringLiteral("sevText6(0)"), QStringLiteral("IP"), ui.sevText6Label[0]);
    makeIpField(ui.sevText6[0]);
    ui.sevText6[1] = textField(QStringLiteral("sevText6(1)"), QStringLiteral("Port"), ui.sevText6Label[1]);
    ui.Command15 = button(QStringLiteral("Command15"), QStringLiteral("&Hinzufügen"));
    ui.Command9 = button(QStringLiteral("Command9"), QStringLiteral("Speichern"));
    ui.Command16 = button(QStringLiteral("Command16"), QStringLiteral("&Löschen"));
    ui.Command10 = button(QStringLiteral("Command10"), QStringLiteral("Dienst neu starten"));

    // The table spans rows 0 to 8 of column 0. The four fields take rows 0 to 3, the four buttons
    // rows 4 to 7, and row 8 stretches.
    grid->addWidget(ui.sevGrid1, 0, 0, 9, 1);
    int row = 0;
    // The drop-down sevText5_0 comes last, after the name, IP and port fields.
    for (auto [field, fieldLabel] : {std::pair<QWidget*, QLabel*>{ui.sevText5[1], ui.sevText5Label[1]},
                                     {ui.sevText6[0], ui.sevText6Label[0]},
                                     {ui.sevText6[1], ui.sevText6Label[1]},
                                     {ui.sevText5_0, ui.sevText5Label[0]}}) {
        grid->addWidget(field, row, 1);
        grid->addWidget(fieldLabel, row, 2);
        ++row;
    }
    for (QPushButton* b : {ui.Command15, ui.Command9, ui.Command16, ui.Command10})
        grid->addWidget(b, row++, 1);
    grid->setRowStretch(row, 1);
}

void Monitor::buildTab3(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    ui.Grid1 = named(new QTableView, QStringLiteral("Grid1"));
    // The model's parent is the view, so it is deleted with it. It starts with zero rows and three
    // columns.
    ui.Grid1->setModel(new QStandardItemModel(0, 3, ui.Grid1));
    ui.Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.Grid1->verticalHeader()->hide();
    useElidingHeader(ui.Grid1);
    // Only column 0 draws in the fixed-width font; the other two use the view's normal font.
    ui.Grid1->setItemDelegateForColumn(0, new FixedWidthFontDelegate(ui.Grid1));
    ui.Grid1->setFixedWidth(twipsToPixelsX(this, kRecordGridWidth) + 2 * ui.Grid1->frameWidth());
    // The search text of Grid1: Enter finds it in the records, a double click on a branch row
    // finds that branch's newest record (feed/MonitorClient).
    ui.Grid1Search = textField(QStringLiteral("Grid1Search"), QStringLiteral("Suchen"), ui.Grid1SearchLabel);
    ui.Grid1Search->setClearButtonEnabled(true);
    auto* search = new QHBoxLayout;
    // Here the caption goes before the field, while the other tabs put textField captions after
    // their field.
    search->addWidget(ui.Grid1SearchLabel);
    search->addWidget(ui.Grid1Search);
    search->addStretch(1);
    layout->addLayout(search);
    layout->addWidget(ui.Grid1);
}

void Monitor::buildTab4(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    ui.Command4 = button(QStringLiteral("Command4"), QStringLiteral("Dienst installieren"));
    ui.Command5 = button(QStringLiteral("Command5"), QStringLiteral("Dienst deinstallieren"));
    ui.Label3 = label(QStringLiteral("Label3"), kPublisherName);
    ui.Label4 = label(QStringLiteral("Label4"), kPublisherWebAddress);
    // Label4 is styled like a link: blue text and a pointing-hand cursor.
    QPalette linkPalette = ui.Label4->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    ui.Label4->setPalette(linkPalette);
    ui.Label4->setCursor(Qt::PointingHandCursor);
    // Its events pass first through this window's eventFilter, which is where a click on it can be
    // handled.
    ui.Label4->installEventFilter(this);
    ui.Picture1 = label(QStringLiteral("Picture1"), QString());
    // A label with a pixmap is the only kind of label that nameControlsForAccessibility names by
    // object name.
    ui.Picture1->setPixmap(publisherLogo(QSize(96, 64)));
    grid->addWidget(ui.Command4, 0, 0);
    grid->addWidget(ui.Command5, 1, 0);
    grid->addWidget(ui.Picture1, 0, 2, 2, 1);
    grid->addWidget(ui.Label3, 2, 2);
    grid->addWidget(ui.Label4, 3, 2);
    // Column 1 stays empty and takes the spare width, keeping the buttons at the left and the logo
    // and publisher lines at the right. Row 4 takes the spare height.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
}

void Monitor::buildTab5(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    ui.Label10 = label(QStringLiteral("Label10"), QStringLiteral("Anschluß:"));
    ui.cboPort = named(new QComboBox, QStringLiteral("cboPort"));
    // The buddy is set by hand because cboPort is not made with dropDown.
    ui.Label10->setBuddy(ui.cboPort);

    ui.Frame2 = named(new QGroupBox(QStringLiteral("Maximale Geschwindigkeit")), QStringLiteral("Frame2"));
    ui.cboSpeed = named(new QComboBox, QStringLiteral("cboSpeed"));
    (new QVBoxLayout(ui.Frame2))->addWidget(ui.cboSpeed);

    ui.fraConnection =
        named(new QGroupBox(QStringLiteral("Übertragungsformat")), QStringLiteral("fraConnection"));
    auto* format = new QGridLayout(ui.fraConnection);
    ui.Label9 = label(QStringLiteral("Label9"), QStringLiteral("Datenbits:"));
    ui.cboDataBits = named(new QComboBox, QStringLiteral("cboDataBits"));
    ui.Label8 = label(QStringLiteral("Label8"), QStringLiteral("Parität:"));
    ui.cboParity = named(new QComboBox, QStringLiteral("cboParity"));
    ui.Label7 = label(QStringLiteral("Label7"), QStringLiteral("Stopbits:"));
    ui.cboStopBits = named(new QComboBox, QStringLiteral("cboStopBits"));
    int row = 0;
    for (auto [caption, box] : {std::pair<QLabel*, QComboBox*>{ui.Label9, ui.cboDataBits},
                                {ui.Label8, ui.cboParity},
                                {ui.Label7, ui.cboStopBits}}) {
        // Each caption becomes its box's buddy, so the accessibility pass names the boxes
        // "Datenbits:", "Parität:" and "Stopbits:", with the colon kept.
        caption->setBuddy(box);
        format->addWidget(caption, row, 0);
        format->addWidget(box, row, 1);
        ++row;
    }

    ui.Frame5 = named(new QGroupBox(QStringLiteral("&Protokoll")), QStringLiteral("Frame5"));
    auto* flow = new QVBoxLayout(ui.Frame5);
    const QStringList flowTexts{QStringLiteral("Kein"), QStringLiteral("Xon/Xoff"), QStringLiteral("RTS"),
                                QStringLiteral("Xon/RTS")};
    // The four radio buttons share Frame5 as parent, so Qt's auto-exclusivity lets only one of
    // them be checked. They are named optFlow(0) to optFlow(3), and none is checked here.
    for (int i = 0; i < 4; ++i) {
        ui.optFlow[size_t(i)] = named(new QRadioButton(flowTexts[i]), QStringLiteral("optFlow(%1)").arg(i));
        flow->addWidget(ui.optFlow[size_t(i)]);
    }
    ui.Frame7 = named(new QGroupBox(QStringLiteral("&Echo")), QStringLiteral("Frame7"));
    auto* echo = new QVBoxLayout(ui.Frame7);
    const QStringList echoTexts{QStringLiteral("Aus"), QStringLiteral("Ein")};
    // optEcho(0) and optEcho(1) exclude each other within Frame7, separately from the flow
    // buttons.
    for (int i = 0; i < 2; ++i) {
        ui.optEcho[size_t(i)] = named(new QRadioButton(echoTexts[i]), QStringLiteral("optEcho(%1)").arg(i));
        echo->addWidget(ui.optEcho[size_t(i)]);
    }

    ui.Command11 = button(QStringLiteral("Command11"), QStringLiteral("&Speichern"));
    ui.Command14 = button(QStringLiteral("Command14"), QStringLiteral("Dienst starten"));
    ui.Command13 = button(QStringLiteral("Command13"), QStringLiteral("Dienst neu starten"));
    ui.Command12 = button(QStringLiteral("Command12"), QStringLiteral("Dienst stoppen"));
    ui.Label11 = label(QStringLiteral("Label11"),
                       QStringLiteral("Zur Übernahme der Änderung, mussen Sie den Dienst neu starten."));
    ui.Label11->setWordWrap(true);
    ui.Label12 = label(QStringLiteral("Label12"), QStringLiteral("Label12"));

    // Columns 0 and 1 hold the port, speed and format controls, column 2 the protocol and echo
    // frames, and column 4 the service buttons. The empty column 3 stretches between them.
    grid->addWidget(ui.Label10, 0, 0);
    grid->addWidget(ui.cboPort, 0, 1);
    grid->addWidget(ui.Frame2, 1, 0, 1, 2);
    grid->addWidget(ui.fraConnection, 2, 0, 1, 2);
    grid->addWidget(ui.Frame5, 0, 2, 2, 1);
    grid->addWidget(ui.Frame7, 2, 2);
    grid->addWidget(ui.Command11, 3, 0);
    grid->addWidget(ui.Command14, 0, 4);
    grid->addWidget(ui.Command13, 1, 4);
    grid->addWidget(ui.Command12, 2, 4);
    grid->addWidget(ui.Label12, 3, 4);
    grid->addWidget(ui.Label11, 4, 0, 1, 5);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(5, 1);
}

void Monitor::buildTab6(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    const QStringList captions{
        QStringLiteral("MS SQL Server"),      QStringLiteral("Admin SQL Benutzer"),
        QStringLiteral("Admin SQL Password"), QStringLiteral("lokales Server DB-Verzeichnis"),
        QStringLiteral("SQL Benutzer"),       QStringLiteral("SQL Password"),
        QStringLiteral("MS SQL Server")};
    // Seven fields, sevText8(0) to sevText8(6), take their captions by index. Indices 0 and 6
    // share the caption "MS SQL Server".
    for (int i = 0; i < 7; ++i) {
        ui.sevText8[size_t(i)] =
            textField(QStringLiteral("sevText8(%1)").arg(i), captions[i], ui.sevText8Label[size_t(i)]);
    }
    // Fields 0 and 6 cannot be edited by the user.
    ui.sevText8[0]->setEnabled(false);
    ui.sevText8[1]->setText(QStringLiteral("sa"));
    // Both password fields, 2 and 5, mask what is typed.
    ui.sevText8[2]->setEchoMode(QLineEdit::Password);
    ui.sevText8[5]->setEchoMode(QLineEdit::Password);
    ui.sevText8[6]->setEnabled(false);

    ui.List1 = named(new QListWidget, QStringLiteral("List1"));
    ui.Command17 = button(QStringLiteral("Command17"), QStringLiteral("verfügbare MSSQL Server"));
    ui.Command19 = button(QStringLiteral("Command19"), QStringLiteral("Verbindung prüfen"));
    // Command20 shows only the save icon and no text, so the accessibility pass names it
    // "Command20".
    ui.Command20 = button(QStringLiteral("Command20"), QString());
    ui.Command20->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui.Label14 = messageLabel(QStringLiteral("Label14"));
    ui.Frame3 =
        named(new QGroupBox(QStringLiteral("Datenbank und Benutzer anlegen")), QStringLiteral("Frame3"));
    ui.Command18 = button(QStringLiteral("Command18"), QStringLiteral("Datenbank anlegen"));
    ui.Label13 = messageLabel(QStringLiteral("Label13"));

    // Fields 0 to 3 go on the page with their captions at the left in column 0; fields 4 to 6 go
    // into Frame3 below.
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(ui.sevText8Label[size_t(i)], i, 0);
        grid->addWidget(ui.sevText8[size_t(i)], i, 1);
    }
    grid->addWidget(ui.Command19, 4, 1);
    grid->addWidget(ui.Command20, 4, 0, Qt::AlignLeft);
    grid->addWidget(ui.Label14, 5, 0, 1, 2);
    grid->addWidget(ui.Command17, 0, 2);
    // List1 fills column 2 from row 1 to row 5, under Command17.
    grid->addWidget(ui.List1, 1, 2, 5, 1);

    auto* frame = new QGridLayout(ui.Frame3);
    // Indices 4 to 6 map to frame rows 0 to 2, so Command18 takes row 3 and Label13 row 4.
    for (int i = 4; i < 7; ++i) {
        frame->addWidget(ui.sevText8Label[size_t(i)], i - 4, 0);
        frame->addWidget(ui.sevText8[size_t(i)], i - 4, 1);
    }
    frame->addWidget(ui.Command18, 3, 1);
    frame->addWidget(ui.Label13, 4, 0, 1, 2);
    grid->addWidget(ui.Frame3, 6, 0, 1, 3);
    grid->setRowStretch(7, 1);
}

void Monitor::buildTimers()
{
    // The timers that are on run from the window's creation, so their first ticks come after the
    // start-up, which runs without returning to the event loop.
    auto makeTimer = [this](const QString& name, int intervalMs, bool on) {
        // Each timer's parent is the window, so it is deleted with it. Name and interval are set
        // whether or not the timer starts.
        auto* timer = new QTimer(this);
        timer->setObjectName(name);
        timer->setInterval(intervalMs);
        if (on)
            timer->start();
        return timer;
    };
    ui.Timer1 = makeTimer(QStringLiteral("Timer1"), 500, true);
    ui.leseTimer = makeTimer(QStringLiteral("leseTimer"), 1000, true);
    ui.Timer2 = makeTimer(QStringLiteral("Timer2"), 2000, true);
    ui.Timer3 = makeTimer(QStringLiteral("Timer3"), 2000, true);
    // SQL_Timer1 is created stopped and ticks only once something starts it.
    ui.SQL_Timer1 = makeTimer(QStringLiteral("SQL_Timer1"), 2000, false);
}

void Monitor::nameControlsForAccessibility()
{
    // Strips mnemonic ampersands and outer spaces, e.g. "&Hinzufügen" becomes "Hinzufügen".
    auto plain = [](QString text) { return text.remove(QLatin1Char('&')).trimmed(); };
    // A label that shows text gets no name of its own: Qt then announces the text it shows now, so
    // a status or message label (Label1, Label12, Label13, Label14, the status bar) is read as it
    // changes, and a caption by its caption. Only a picture is named, by its object name.
    auto showsText = [](const QWidget* widget) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        return label && label->pixmap().isNull();
    };
    // Names are copied from the texts as they are at the time of the call, so a caption changed
    // later does not rename its buddy.
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (auto* caption = qobject_cast<QLabel*>(widget)) {
            if (!showsText(caption))
                caption->setAccessibleName(caption->objectName());
            // The buddy takes its caption's text, e.g. sevText2 becomes "SMDR Port" and cboPort
            // "Anschluß:".
            if (caption->buddy())
                caption->buddy()->setAccessibleName(plain(caption->text()));
        } else if (auto* clickable = qobject_cast<QAbstractButton*>(widget)) {
            const QString text = plain(clickable->text());
            // A button without text falls back to its object name.
            clickable->setAccessibleName(text.isEmpty() ? clickable->objectName() : text);
        } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
            frame->setAccessibleName(plain(frame->title()));
        }
    }
    // Two fields captioned alike (the server of tab "MS SQL" and its copy in the frame below it)
    // are told apart by the frame that holds one of them.
    QHash<QString, QList<QWidget*>> captioned;
    // Fields are grouped by the name the first loop gave them. Only names shared by two or more
    // fields are changed.
    for (QLabel* caption : findChildren<QLabel*>()) {
        if (caption->buddy())
            captioned[caption->buddy()->accessibleName()] << caption->buddy();
    }
    for (const QList<QWidget*>& fields : std::as_const(captioned)) {
        if (fields.size() < 2)
            continue;
        for (QWidget* field : fields) {
            // Walks up the parents until it reaches the window itself, and the first group box
            // found prefixes its title. sevText8(6) thus becomes "Datenbank und Benutzer anlegen:
            // MS SQL Server", while sevText8(0), with no group box above it, keeps "MS SQL
            // Server".
            for (QWidget* up = field->parentWidget(); up && up != this; up = up->parentWidget()) {
                if (auto* frame = qobject_cast<QGroupBox*>(up)) {
                    field->setAccessibleName(plain(frame->title()) + QStringLiteral(": ") +
                                             field->accessibleName());
                    break;
                }
            }
        }
    }
    // Every widget still unnamed that has an object name now gets it, e.g. sevGrid1, List1 and the
    // tab pages. Text labels and widgets without an object name stay unnamed.
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->accessibleName().isEmpty() && !widget->objectName().isEmpty() && !showsText(widget))
            widget->setAccessibleName(widget->objectName());
    }
}

} // namespace rufwerk
