/*
 * Runs the monitor window's live connection. Timer ticks ask MonitorConnectionRules whether to
 * connect or close. The socket's bytes pass through FeedReader, whose actions land in Grid1's
 * RecordGridModel, the two port fields, the branch rows and the queue bar. The client is a child
 * of the Monitor, found again by its object name. installModel replaces Grid1's placeholder model
 * with the ring model on first use. Each event-loop turn reads a bounded piece, and records are
 * added in batches that are flushed before each link status.
 */
#include "feed/MonitorClient.h"

#include "Cp1252.h"
#include "feed/MonitorConnectionRules.h"
#include "feed/RecordGridModel.h"
#include "lang/LanguageFile.h"
#include "shared/ColumnResize.h"
#include "shared/ConsoleValues.h"
#include "shared/Monitor.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <cstdio>

namespace rufwerk {
namespace {

// Rows 1 to 9 of the branch list feed links 2 to 10.
constexpr int kBranchLinkRows = 9;

// The system's time format with seconds; the long format's time zone is left out.
QString timeOfDayText(const QTime& time)
{
    // The long format may carry a time zone as "t". Removing each "t" and trimming turns, for
    // example, "HH:mm:ss t" into "HH:mm:ss".
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return QLocale::system().toString(time, format.trimmed());
}

void setFieldColour(QLineEdit* field, const QColor& colour)
{
    QPalette palette = field->palette();
    // The Base role is the background of the line edit's text area, which is where the link colour
    // shows.
    palette.setColor(QPalette::Base, colour);
    field->setPalette(palette);
}

} // namespace

const QString MonitorClient::kColumnWidthsApplication = AppTitle + QLatin1Char('1');

// The window is the parent, so the client lives as long as the window. The object name set next is
// the one monitorClientOf searches for.
MonitorClient::MonitorClient(Monitor& monitor) : QObject(&monitor), m_monitor(monitor)
{
    setObjectName(QStringLiteral("MonitorClient"));
    m_model = new RecordGridModel(this);
    m_socket.setReadBufferSize(kSocketBufferBytes);
    const MonitorControls& ui = monitor.ui;
    connect(ui.Timer1, &QTimer::timeout, this, &MonitorClient::Timer1_Timer);
    connect(ui.Timer3, &QTimer::timeout, this, &MonitorClient::Timer3_Timer);
    connect(ui.sevGrid1, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { sevGrid1_FindBranchRecord(row); });
    connect(ui.Grid1Search, &QLineEdit::returnPressed, this,
            [this] { sevGrid1_FindRecord(RecordGridModel::DataColumn); });
    connect(&m_socket, &QTcpSocket::connected, this, &MonitorClient::WinSock_Connect);
    connect(&m_socket, &QTcpSocket::readyRead, this, &MonitorClient::WinSock_DataArrival);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The service closing the connection is a close, not a failure.
        if (error == QAbstractSocket::RemoteHostClosedError)
            WinSock_Close();
        else
            WinSock_Error();
    });
}

void MonitorClient::installModel()
{
    QTableView* grid = m_monitor.ui.Grid1;
    // Once the ring model is installed, every later call returns here, so each handler can call it
    // unconditionally.
    if (grid->model() == m_model)
        return;
    // The captions of the two fields of the monitor, and with them the fields' names.
    const MonitorControls& ui = m_monitor.ui;
    ui.Grid1SearchLabel->setText(GetLangText(QStringLiteral("Suchen")));
    // Each field's accessible name follows the caption just set from the language file.
    ui.Grid1Search->setAccessibleName(ui.Grid1SearchLabel->text());
    ui.txtPortLabel->setText(GetLangText(QStringLiteral("Dienst-Port")));
    ui.txtPort->setAccessibleName(ui.txtPortLabel->text());
    // The placeholder's captions and widths are read before setModel, which gives the header new
    // sections. Without a placeholder only the widths are carried over.
    QAbstractItemModel* placeholder = grid->model();
    QList<int> widths;
    for (int column = 0; column < RecordGridModel::ColumnCount; ++column) {
        if (placeholder)
            m_model->setHeaderData(column, Qt::Horizontal, placeholder->headerData(column, Qt::Horizontal));
        widths << grid->columnWidth(column);
    }
    grid->setModel(m_model);
    for (int column = 0; column < RecordGridModel::ColumnCount; ++column)
        grid->setColumnWidth(column, widths.at(column));
    // From now on, each resize of a Grid1 column writes all the widths to the settings.
    saveAfterColumnResize(grid->horizontalHeader(), [this] { Grid1_SaveColumnWidths(); });
}

void MonitorClient::showStatus(ConnectionStatus status)
{
    // Each text goes through GetLangText with the German text as its key. The two "no connection"
    // texts differ in letter case, so they are separate keys. Unchanged keeps whatever text is
    // shown.
    switch (status) {
    case ConnectionStatus::Unchanged:
        return;
    case ConnectionStatus::StartNoConnection:
        m_monitor.setStatusText(GetLangText(QStringLiteral("Status: keine Verbindung zum Dienst")));
        return;
    case ConnectionStatus::NoConnection:
        m_monitor.setStatusText(GetLangText(QStringLiteral("Status: Keine Verbindung zum Dienst")));
        return;
    case ConnectionStatus::Connected:
        m_monitor.setStatusText(GetLangText(QStringLiteral("Status: Verbunden  mit Kalvora-Dienst")));
        return;
    case ConnectionStatus::Offline:
        m_monitor.setStatusText(GetLangText(QStringLiteral("Status: Offline")));
        return;
    case ConnectionStatus::NotStarted:
        m_monitor.setStatusText(GetLangText(QStringLiteral("Status: Dienst nicht gestartet.")));
        return;
    case ConnectionStatus::InvalidPort:
        m_monitor.setStatusText(
            GetLangText(QStringLiteral("Status: Keine gültige Portnummer für den Dienst")));
        return;
    }
}

void MonitorClient::Timer1_Timer()
{
    installModel();
    // Timer1Step always fills txtPortEnabled, so the dereference below always has a value.
    const ConnectionStep step = Timer1Step();
    m_socket.abort();
    m_monitor.ui.txtPort->setEnabled(*step.txtPortEnabled);
    m_monitor.Coolbar1Tag = step.state;
    showStatus(step.status);
    // Stopping Timer1 makes this start-up step run once; the state is now "Go" for Timer3.
    m_monitor.ui.Timer1->stop();
}

void MonitorClient::Timer3_Timer()
{
    const bool connected = m_socket.state() == QAbstractSocket::ConnectedState;
    const ConnectionStep step = Timer3Step(m_monitor.Coolbar1Tag, connected, m_monitor.ui.txtPort->text());
    // The rules leave txtPortEnabled empty when the field is to stay as it is.
    if (step.txtPortEnabled)
        m_monitor.ui.txtPort->setEnabled(*step.txtPortEnabled);
    m_monitor.Coolbar1Tag = step.state;
    switch (step.socket) {
    case SocketAction::None:
        break;
    case SocketAction::Close:
        m_socket.abort();
        break;
    case SocketAction::Connect:
        // The ring model is put in before connecting, so the first rows land in it. abort drops
        // any half-open attempt, and the reader reset keeps old bytes from being joined to the new
        // stream.
        installModel();
        m_socket.abort();
        m_reader.reset(); // nothing of an earlier connection is joined to the new one
        m_socket.connectToHost(kMonitorHost, step.port);
        break;
    }
    showStatus(step.status);
}

void MonitorClient::WinSock_Connect()
{
    showStatus(ConnectionStatus::Connected);
}

void MonitorClient::WinSock_Close()
{
    // The state is not touched here. With "Stop" and no connection, the next Timer3 tick closes
    // and returns to "Go", and the tick after that connects again.
    showStatus(ConnectionStatus::Offline);
    setFieldColour(m_monitor.ui.sevText2, linkColour(false));
    setFieldColour(m_monitor.ui.sevText3, linkColour(false));
}

void MonitorClient::WinSock_Error()
{
    // Like a close, this leaves the state for Timer3 to recover from on its next ticks.
    m_socket.abort();
    showStatus(ConnectionStatus::NotStarted);
}

void MonitorClient::WinSock_DataArrival()
{
    // The flag is cleared first, so this call may schedule the next read of what is still waiting.
    m_readScheduled = false;
    const QByteArray arrival = m_socket.read(kReadPieceBytes);
    if (!arrival.isEmpty())
        handleArrival(arrival);
    if (m_socket.bytesAvailable() > 0 && !m_readScheduled) {
        m_readScheduled = true;
        // With 600 KiB waiting, the reads take 256 KiB, 256 KiB and 88 KiB over three turns of the
        // event loop.
        QTimer::singleShot(0, this, &MonitorClient::WinSock_DataArrival);
    }
}

void MonitorClient::handleArrival(const QByteArray& arrival)
{
    installModel();
    // One time stamp per arrival, so every record of an arrival shows the same time.
    const QString time = timeOfDayText(QTime::currentTime());
    std::vector<RecordRow> records;
    const auto flush = [&] {
        m_model->addRows(std::move(records));
        records.clear();
    };
    for (FeedAction& action : m_reader.read(arrival)) {
        if (auto* record = std::get_if<FeedRecord>(&action)) {
            // The record line is decoded from CP1252; the prefix is plain ASCII, so Latin-1
            // decoding fits it.
            records.push_back({fromCp1252(record->payload), time, QString::fromLatin1(record->prefix)});
        } else if (const auto* status = std::get_if<FeedLinkStatus>(&action)) {
            // Records that came before this status are added to the grid first, which keeps the
            // window in the feed's order.
            flush();
            showLinkStatus(*status);
        } else {
            // Once per kind for the console's run: stderr is where the console says what the
            // administrator should know of, without a box that waits for an answer.
            std::fprintf(stderr, "%s\n", refusalReport(std::get<FeedRefusal>(action)).constData());
        }
    }
    // addRows returns at once for an empty batch, so this final flush costs nothing when no
    // records came.
    flush();
}

void MonitorClient::showLinkStatus(const FeedLinkStatus& status)
{
    const MonitorControls& ui = m_monitor.ui;
    // Link 1 colours sevText2, links 2 to 10 colour branch rows 0 to 8, and link 11 colours
    // sevText3. With flags "1011", link 1 is green, row 0 is white and row 1 is green.
    setFieldColour(ui.sevText2, linkColour(status.connected(1)));
    QTableWidget* branches = ui.sevGrid1;
    // A branch list with fewer than nine rows colours only the rows it has; cells without an item
    // are skipped.
    for (int row = 1; row <= kBranchLinkRows && row <= branches->rowCount(); ++row) {
        const QColor colour = linkColour(status.connected(row + 1));
        for (int column = 0; column < branches->columnCount(); ++column)
            if (QTableWidgetItem* item = branches->item(row - 1, column))
                item->setBackground(colour);
    }
    setFieldColour(ui.sevText3, linkColour(status.connected(11)));
    // The bar's value is held within 0 to 10000, while its text shows the true count.
    ui.sevProgressBar1->setValue(queueBarValue(status.queueCount));
    ui.sevProgressBar1->setFormat(queueBarText(status.queueCount));
}

void MonitorClient::Grid1_SaveColumnWidths()
{
    QStringList widths;
    for (int column = 0; column < RecordGridModel::ColumnCount; ++column)
        widths << QString::number(m_monitor.ui.Grid1->columnWidth(column));
    QSettings store(QSettings::UserScope, kColumnWidthsApplication);
    store.beginGroup(QStringLiteral("Grid1"));
    // The widths are stored as one comma-joined text, for example "400,90,80".
    store.setValue(QStringLiteral("ColWidths"), widths.join(QLatin1Char(',')));
    store.endGroup();
}

void MonitorClient::sevGrid1_FindRecord(int column)
{
    const int row = m_model->findRow(m_monitor.ui.Grid1Search->text(), column);
    // The found row is selected in the searched column; with no match the current row stays as it
    // was.
    if (row >= 0)
        m_monitor.ui.Grid1->setCurrentIndex(m_model->index(row, column));
}

void MonitorClient::sevGrid1_FindBranchRecord(int row)
{
    // Rows after the ninth feed no link.
    if (row < 0 || row >= kBranchLinkRows)
        return;
    const MonitorControls& ui = m_monitor.ui;
    // Row 0 gives "SMDR_2" and row 8 gives "SMDR_10". Since the links run from 2 to 10, no search
    // text is a prefix of another link's type.
    ui.Grid1Search->setText(QStringLiteral("SMDR_%1").arg(row + 2));
    // The tab shown is Grid1's parent widget.
    ui.sevTabStrip1->setCurrentWidget(ui.Grid1->parentWidget());
    sevGrid1_FindRecord(RecordGridModel::TypeColumn);
}

void connectMonitorClient(Monitor& monitor)
{
    // The window, as parent, owns the client; nothing here keeps the pointer.
    new MonitorClient(monitor);
}

MonitorClient* monitorClientOf(Monitor& monitor)
{
    // Only direct children are searched, by the name the constructor sets.
    return monitor.findChild<MonitorClient*>(QStringLiteral("MonitorClient"), Qt::FindDirectChildrenOnly);
}

} // namespace rufwerk
