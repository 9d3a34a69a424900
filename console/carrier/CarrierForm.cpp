/*
 * A window over the carrier table. It builds its controls, takes captions from the language file
 * and fills the grid from m_table. Clicking a row copies it into the edit fields and the row
 * number label, and add, change and delete each write one row through m_table and reload the grid.
 * The close button shows a splash and, half a second later, rewrites the whole table from the
 * grid's rows in their shown order, creates carr.tka and closes. Column widths are read from and
 * written to kalvora.ini, section carrier1.
 */
#include "carrier/CarrierForm.h"

#include "AtomicFile.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "carrier/CarrierChangeMarker.h"
#include "carrier/CarrierGrid.h"
#include "carrier/SplashForm.h"
#include "dialogs/Dialogs.h"
#include "lang/LanguageFile.h"
#include "shared/ColumnResize.h"
#include "shared/ConsoleValues.h"
#include "shared/ElidingHeader.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace rufwerk {
namespace {

// The limit box's own title and text, shown without the language file.
const QString kLimitTitle = QStringLiteral("Kalvora Administrator");
const QString kLimitText = QStringLiteral("Es können max. 99 Carrier angelegt werden");
const QByteArray kWidthSection = "carrier1";
const QByteArray kWidthKey = "ColWidths";

QString widthFile()
{
    return programFile(QStringLiteral("kalvora.ini"));
}

// An empty cell has no item, so it reads as empty text.
QString cellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

CarrierForm::CarrierForm(QString carrierDbPath, QByteArray carrierDbPassword)
    : QWidget(nullptr), m_table(std::move(carrierDbPath), std::move(carrierDbPassword))
{
    setObjectName(QStringLiteral("carrier"));
    // Closing deletes the window, and its destructor then closes any splash still open.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    Form_Load();
}

CarrierForm::~CarrierForm()
{
    if (m_splash)
        m_splash->close();
}

SplashForm* CarrierForm::splash() const
{
    return m_splash;
}

void CarrierForm::buildControls()
{
    resize(760, 540);

    fraDatensaetze = new QGroupBox(this);
    fraDatensaetze->setObjectName(QStringLiteral("fraDatensätze"));
    sevGrid1 = new QTableWidget(0, kCarrierColumns, fraDatensaetze);
    sevGrid1->setObjectName(QStringLiteral("sevGrid1"));
    // A caption wider than its column ("Cent / Nebenzeit", "Cent / off-peak time") keeps its start.
    useElidingHeader(sevGrid1);
    // lbl[0] is the count's caption. lbl[1] to lbl[6] are moved into the edit frame below as the
    // field captions.
    for (int i = 0; i < 7; ++i) {
        lbl[i] = new QLabel(this);
        lbl[i]->setObjectName(QStringLiteral("lbl(%1)").arg(i));
    }
    lblAnzDatensaetze = new QLabel(fraDatensaetze);
    lblAnzDatensaetze->setObjectName(QStringLiteral("lblAnzDatensätze"));
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(lbl[0]);
    countRow->addWidget(lblAnzDatensaetze);
    countRow->addStretch();
    auto* listLayout = new QVBoxLayout(fraDatensaetze);
    listLayout->addWidget(sevGrid1);
    listLayout->addLayout(countRow);

    fraSpeichern = new QGroupBox(this);
    fraSpeichern->setObjectName(QStringLiteral("fraSpeichern"));
    auto* fields = new QGridLayout(fraSpeichern);
    // Fields are numbered 1 to 5, matching grid columns 1 to 5 and lbl[1] to lbl[5], so field i
    // sits in layout column i - 1.
    for (int i = 1; i <= 5; ++i) {
        txtFeld[i] = new QLineEdit(fraSpeichern);
        txtFeld[i]->setObjectName(QStringLiteral("txtFeld(%1)").arg(i));
        lbl[i]->setParent(fraSpeichern);
        fields->addWidget(lbl[i], 0, i - 1);
        fields->addWidget(txtFeld[i], 1, i - 1);
        lbl[i]->setBuddy(txtFeld[i]); // the field's accessible name is its caption
        connect(txtFeld[i], &QLineEdit::textChanged, this, [this, i] { txtFeld_EnableButtons(i); });
    }
    for (int i = 3; i <= 5; ++i)
        txtFeld[i]->setAlignment(Qt::AlignRight);
    // Field 3 takes up to five characters, and fields 4 and 5 up to three.
    txtFeld[3]->setMaxLength(5);
    txtFeld[4]->setMaxLength(3);
    txtFeld[5]->setMaxLength(3);
    lbl[6]->setParent(fraSpeichern);
    Check1 = new QCheckBox(fraSpeichern);
    Check1->setObjectName(QStringLiteral("Check1"));
    fields->addWidget(lbl[6], 0, 5);
    fields->addWidget(Check1, 1, 5);
    lbllfdNr = new QLabel(fraSpeichern);
    lbllfdNr->setObjectName(QStringLiteral("lbllfdNr"));
    fields->addWidget(lbllfdNr, 2, 0);

    cmdHinzufuegen = new QPushButton(fraSpeichern);
    cmdHinzufuegen->setObjectName(QStringLiteral("cmdHinzufügen"));
    cmdEditieren = new QPushButton(fraSpeichern);
    cmdEditieren->setObjectName(QStringLiteral("cmdEditieren"));
    Command5 = new QPushButton(fraSpeichern);
    Command5->setObjectName(QStringLiteral("Command5"));
    fields->addWidget(cmdHinzufuegen, 2, 3);
    fields->addWidget(cmdEditieren, 2, 4);
    fields->addWidget(Command5, 2, 5);
    // The three buttons stay off until the name field holds text.
    for (QPushButton* button : {cmdHinzufuegen, cmdEditieren, Command5})
        button->setEnabled(false);

    roCommand1 = new QPushButton(this);
    roCommand1->setObjectName(QStringLiteral("roCommand1"));
    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Picture1);
    bottom->addStretch();
    bottom->addWidget(roCommand1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fraDatensaetze, 1);
    layout->addWidget(fraSpeichern);
    layout->addLayout(bottom);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The close button starts this timer, so the rewrite runs from the event loop after the splash
    // has been shown.
    Timer1->setInterval(500);

    connect(cmdHinzufuegen, &QPushButton::clicked, this, &CarrierForm::cmdHinzufuegen_AddCarrier);
    connect(cmdEditieren, &QPushButton::clicked, this, &CarrierForm::cmdEditieren_UpdateCarrier);
    connect(Command5, &QPushButton::clicked, this, &CarrierForm::Command5_DeleteCarrier);
    connect(roCommand1, &QPushButton::clicked, this, &CarrierForm::roCommand1_SaveAndClose);
    connect(Timer1, &QTimer::timeout, this, &CarrierForm::Timer1_Timer);
    // The slot takes a 1-based row, so the clicked 0-based row is shifted by one.
    connect(sevGrid1, &QTableWidget::cellClicked, this,
            [this](int row, int) { sevGrid1_SelectCarrier(row + 1); });
    // Each save rewrites "kalvora.ini": once per drag, not on every step of it.
    saveAfterColumnResize(sevGrid1->horizontalHeader(), [this] {
        // Widths set by applyColumnWidths are not saved back.
        if (!m_settingWidths)
            sevGrid1_SaveColumnWidths();
    });
}

void CarrierForm::Form_Load()
{
    // The order of the lookups is the order in which new texts reach the language file.
    fraDatensaetze->setTitle(GetLangText(QStringLiteral("Carrier")));
    fraSpeichern->setTitle(GetLangText(QStringLiteral("Carrier bearbeiten")));
    lbl[0]->setText(GetLangText(QStringLiteral("Anzahl:")));
    roCommand1->setText(GetLangText(QStringLiteral("schließen")));
    Command5->setText(GetLangText(QStringLiteral("löschen")));
    cmdEditieren->setText(GetLangText(QStringLiteral("ändern")));
    cmdHinzufuegen->setText(GetLangText(QStringLiteral("hinzufügen")));
    Check1->setText(GetLangText(QStringLiteral("nur für IP Verbindungen")));
    setWindowTitle(GetLangText(QStringLiteral("Carrier- Verwaltung")));
    lbl[1]->setText(GetLangText(QStringLiteral("Carrier")));
    lbl[2]->setText(GetLangText(QStringLiteral("Vorwahl / Rufnummer")));
    lbl[3]->setText(GetLangText(QStringLiteral("Cent / Hauptzeit")));
    lbl[4]->setText(GetLangText(QStringLiteral("Cent / Nebenzeit")));
    lbl[5]->setText(GetLangText(QStringLiteral("Takt")));
    lbl[6]->setText(GetLangText(QStringLiteral("VoIP")));
    // The translated captions also serve as the accessible names.
    for (int i = 1; i <= 6; ++i)
        lbl[i]->setAccessibleName(lbl[i]->text());

    // The price fields: digits, a decimal point or comma, right-aligned (set above).
    for (int i = 3; i <= 4; ++i)
        txtFeld[i]->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    // Column 0 gets an empty caption, and columns 1 to 6 repeat the field captions.
    QStringList headers{QString()};
    for (int i = 1; i <= 6; ++i)
        headers << lbl[i]->text();
    sevGrid1->setHorizontalHeaderLabels(headers);

    // The default shares need the grid's laid-out width, which it has once the window is shown.
    const PlainFileContent widthSettings = readPlainFile(widthFile());
    // A refused file is reported, and the lookup below still runs on what readPlainFile returned.
    if (widthSettings.refused())
        Dialogs::message(this, AppTitle, QStringLiteral("Fehler: ") + widthSettings.reason,
                         Dialogs::Icon::Warning);
    const QByteArray stored = lookupIniValue(widthSettings.bytes, kWidthSection, kWidthKey, QByteArray());
    // When no widths are stored, or they cannot be parsed, the defaults wait for showEvent, which
    // knows the grid's width.
    if (const auto widths = parseColumnWidths(stored))
        applyColumnWidths(*widths);
    else
        m_defaultWidthsPending = true;

    sevGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sevGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sevGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    sevGrid1->verticalHeader()->setVisible(false);
    sevGrid1->setAlternatingRowColors(true);

    LoadCarrierGrid();
}

void CarrierForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The defaults are applied on the first show only.
    if (m_defaultWidthsPending) {
        m_defaultWidthsPending = false;
        applyColumnWidths(defaultColumnWidths(sevGrid1->width()));
    }
}

void CarrierForm::applyColumnWidths(const QList<int>& widths)
{
    // Set while the widths change, so the resize hook skips saving them.
    m_settingWidths = true;
    // A stored list shorter than the grid sets only its own columns, and extra entries are
    // ignored.
    for (int c = 0; c < kCarrierColumns && c < widths.size(); ++c)
        sevGrid1->setColumnWidth(c, widths[c]);
    m_settingWidths = false;
}

void CarrierForm::sevGrid1_SaveColumnWidths()
{
    // Every column's current width is saved, in column order.
    QList<int> widths;
    for (int c = 0; c < kCarrierColumns; ++c)
        widths << sevGrid1->columnWidth(c);
    // A failed save is ignored: the widths of the last save that worked come back next time.
    (void)WriteIniValue(widthFile(), kWidthSection, kWidthKey, formatColumnWidths(widths));
}

void CarrierForm::LoadCarrierGrid()
{
    // The grid is emptied first, so a failed load leaves no stale rows.
    sevGrid1->setRowCount(0);
    CarrierTableContent content;
    QString error;
    // m_loaded also guards the rewrite on close, which is refused when the grid does not show the
    // table.
    m_loaded = m_table.load(&content, &error);
    if (!m_loaded) {
        lblAnzDatensaetze->setText(QStringLiteral("0"));
        // On stderr as well: a file refused for what it holds must reach whoever reads the output.
        Dialogs::fault(this, AppTitle, error, Dialogs::Icon::Critical);
        return;
    }
    const CarrierGrid grid = BuildCarrierGrid(content);
    // Painting is held off while every cell is set.
    sevGrid1->setUpdatesEnabled(false);
    sevGrid1->setRowCount(static_cast<int>(grid.rows.size()));
    for (int r = 0; r < grid.rows.size(); ++r) {
        for (int c = 0; c < kCarrierColumns; ++c) {
            auto* item = new QTableWidgetItem(grid.rows[r][c]);
            if (c >= 3 && c <= 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            sevGrid1->setItem(r, c, item);
        }
    }
    sevGrid1->setUpdatesEnabled(true);
    // Kept for the rewrite on close.
    m_rowTotal = grid.rowTotal;
    // The count label also feeds decideAdd's limit check.
    lblAnzDatensaetze->setText(QString::number(grid.rows.size()));
}

void CarrierForm::sevGrid1_SelectCarrier(int row)
{
    // row is 1-based, and a row outside the grid does nothing.
    const int r = row - 1;
    if (r < 0 || r >= sevGrid1->rowCount())
        return;
    // Column 0 is shown as a whole number, so text that is no number shows as 0.
    lbllfdNr->setText(QString::number(static_cast<qint64>(cellText(sevGrid1, r, 0).toLongLong())));
    for (int i = 1; i <= 5; ++i)
        txtFeld[i]->setText(cellText(sevGrid1, r, i).trimmed());
    // Any non-blank text in column 6 ticks the VoIP box.
    Check1->setChecked(!cellText(sevGrid1, r, 6).trimmed().isEmpty());
}

void CarrierForm::txtFeld_EnableButtons(int)
{
    // The changed field's index is not used: all three buttons follow only whether the name field
    // is empty.
    const bool named = !txtFeld[1]->text().isEmpty();
    for (QPushButton* button : {cmdHinzufuegen, cmdEditieren, Command5})
        button->setEnabled(named);
}

std::array<QString, 5> CarrierForm::fieldTexts() const
{
    return {txtFeld[1]->text(), txtFeld[2]->text(), txtFeld[3]->text(), txtFeld[4]->text(),
            txtFeld[5]->text()};
}

void CarrierForm::showFailure(const QString& error)
{
    Dialogs::message(this, AppTitle, QStringLiteral("Fehler: ") + error, Dialogs::Icon::Critical);
}

void CarrierForm::cmdHinzufuegen_AddCarrier()
{
    // The decision takes the name and the count label's text as they stand.
    switch (decideAdd(txtFeld[1]->text(), lblAnzDatensaetze->text())) {
    case AddDecision::Nothing:
        break;
    case AddDecision::LimitReached:
        Dialogs::message(this, kLimitTitle, kLimitText, Dialogs::Icon::Information);
        break;
    case AddDecision::Add: {
        QString error;
        // The grid is reloaded only after a successful add. A failure leaves the grid and shows
        // the reason.
        if (m_table.add(valuesOfFields(fieldTexts(), Check1->isChecked()), &error))
            LoadCarrierGrid();
        else
            showFailure(error);
        break;
    }
    }
    // After any outcome, the add button stays off until a field's text changes.
    cmdHinzufuegen->setEnabled(false);
}

void CarrierForm::cmdEditieren_UpdateCarrier()
{
    const std::optional<qint64> row = selectedRow(txtFeld[1]->text(), lbllfdNr->text());
    if (!row)
        return;
    QString error;
    // The grid is reloaded whether or not the change was written.
    if (!m_table.update(*row, valuesOfFields(fieldTexts(), Check1->isChecked()), &error))
        showFailure(error);
    LoadCarrierGrid();
}

void CarrierForm::Command5_DeleteCarrier()
{
    const std::optional<qint64> row = selectedRow(txtFeld[1]->text(), lbllfdNr->text());
    if (!row)
        return;
    // The row stays and becomes free: its name is emptied, the other fields keep the window's values.
    txtFeld[1]->clear();
    QString error;
    if (!m_table.update(*row, valuesOfFields(fieldTexts(), Check1->isChecked()), &error))
        showFailure(error);
    LoadCarrierGrid();
    // After the reload, fields 1 to 4 are cleared, while field 5 and Check1 keep their values.
    for (int i = 1; i <= 4; ++i)
        txtFeld[i]->clear();
}

void CarrierForm::roCommand1_SaveAndClose()
{
    // A second click reuses the splash already shown.
    if (!m_splash) {
        m_splash = new SplashForm;
        m_splash->show();
    }
    Timer1->start();
}

void CarrierForm::Timer1_Timer()
{
    // Stopped at once, so the rewrite runs once per click.
    Timer1->stop();
    const auto done = [this] {
        if (m_splash)
            m_splash->close();
    };
    // After a failed load the grid is empty, so the table is not rewritten.
    if (!m_loaded) {
        done();
        showFailure(QStringLiteral("the carrier list could not be loaded, so the table is left as it is"));
        return;
    }
    QList<CarrierValues> carriers;
    // The grid's rows, in their shown order, become the new table content.
    for (int r = 0; r < sevGrid1->rowCount(); ++r) {
        CarrierGridRow row;
        for (int c = 0; c < kCarrierColumns; ++c)
            row[c] = cellText(sevGrid1, r, c);
        carriers << valuesOfGridRow(row);
    }
    QString error;
    // On failure the splash is closed and the window stays open.
    if (!m_table.rewrite(carriers, m_rowTotal, &error)) {
        done();
        showFailure(error);
        return;
    }
    done();
    // The marker is created only after the rewrite worked.
    if (!SignalCarrierChange(&error)) {
        // The table holds the new order now: show it, so the row numbers of a selection are right.
        LoadCarrierGrid();
        showFailure(error);
        return;
    }
    // close() deletes the window through WA_DeleteOnClose.
    close();
}

} // namespace rufwerk
