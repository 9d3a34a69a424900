#pragma once

#include "feed/FeedReader.h"
#include "feed/MonitorConnectionRules.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>

namespace rufwerk {

class Monitor;
class RecordGridModel;

// The live connection to the collector's monitor port.
void connectMonitorClient(Monitor& monitor);

// The monitor connection of the main window: the watchdog timers, the socket and the feed reader,
// which puts records into Grid1 and link states into the port boxes, the branch rows and the queue
// bar. A child of the window named "MonitorClient"; its handlers are public for tests.
class MonitorClient final : public QObject {
    Q_OBJECT
public:
    explicit MonitorClient(Monitor& monitor);

    // Largest piece read in one go: more waiting is read in the next turn of the event loop, so the
    // window keeps answering however fast the feed comes.
    static constexpr qint64 kReadPieceBytes = 256 * 1024;
    // What the socket holds unread at most; beyond it TCP makes the service wait.
    static constexpr qint64 kSocketBufferBytes = 1024 * 1024;

    void Timer1_Timer();
    void Timer3_Timer();
    void WinSock_Connect();
    void WinSock_Close();
    void WinSock_Error();
    void WinSock_DataArrival();
    void Grid1_SaveColumnWidths();
    // When the search text of Grid1 is not empty, makes the newest row of Grid1 whose cell in the
    // column (0 "TK Anlagen Daten", 1 "Uhrzeit", 2 "Typ") begins with it the current row.
    void sevGrid1_FindRecord(int column);
    // A double click on branch row r: the search text becomes the record type of the row's link
    // ("SMDR_" and r + 2), tab "Daten Monitor" is shown and that branch's newest record found.
    void sevGrid1_FindBranchRecord(int row);

    [[nodiscard]] RecordGridModel* model() const { return m_model; }
    [[nodiscard]] const QTcpSocket& socket() const { return m_socket; }

    // Where the column widths go: application "KVR Administrator1", group "Grid1", key "ColWidths".
    static const QString kColumnWidthsApplication;

private:
    // Grid1 gets the ring model once the start-up has captioned and sized the grid's placeholder.
    void installModel();
    void handleArrival(const QByteArray& arrival);
    void showLinkStatus(const FeedLinkStatus& status);
    void showStatus(ConnectionStatus status);

    Monitor& m_monitor;
    QTcpSocket m_socket;
    FeedReader m_reader;
    RecordGridModel* m_model = nullptr;
    bool m_readScheduled = false;
};

// The window's monitor client (nullptr before connectMonitorClient).
[[nodiscard]] MonitorClient* monitorClientOf(Monitor& monitor);

} // namespace rufwerk
