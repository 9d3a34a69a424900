#pragma once

#include "serial/ComArrival.h"
#include "serial/SerialPort.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace rufwerk {

class ClientSenders;
class Clock;
class EventLog;
class ForwardBuffer;
class HostTimer;
class RecordQueueX;
class TimerSchedule;
struct ServiceSettings;

// The main telephone system on a serial port: sets the port up from the settings file, opens it
// once a second until it is open, and hands each completed line on to the record queue (link 1),
// the clients of port 5000 and, with the "buffer" setting 1, the forward buffer.
// Every reference must outlive the link. settings is read at each event, so the host may fill it
// after construction (LoadSettings calls InitComPort before it returns its values).
class SerialLink final : public QObject {
    Q_OBJECT
public:
    // Registers comtimer1 (1000 ms, off) in schedule. The settings file is
    // programFolder + "/rufwerk.ini"; the port's "comN" links are looked for in programFolder.
    SerialLink(QString programFolder, const ServiceSettings& settings, RecordQueueX& queue,
               ForwardBuffer& forwardBuffer, ClientSenders& senders, const Clock& clock,
               TimerSchedule& schedule, EventLog& eventLog, QObject* parent = nullptr);
    ~SerialLink() override;

    // Reads the six serial keys and sets the port up; switches comtimer1 on unless the settings
    // text or the handshake is refused (then the port never opens and the event log says why).
    void InitComPort();
    // comtimer1: opens the port while it is closed, unless ComMode is exactly "0".
    void comtimer1_Timer();
    // Received data: collects it into ComLineBuffer and hands each completed line on.
    void MSComm1_OnComm(const QByteArray& input);
    // The service stops: the text collected so far is handed on as it stands, as a completed line
    // would be, so it is queued (and buffered) before the queue and the buffer are saved.
    void handOnCollectedText();

    [[nodiscard]] const QByteArray& comLineBuffer() const { return m_comLineBuffer; }
    [[nodiscard]] SerialPort& port() { return m_port; }
    [[nodiscard]] const SerialPort& port() const { return m_port; }
    [[nodiscard]] HostTimer* comtimer1() const { return m_comtimer1; }

private:
    void handOn(const QList<ComStep>& steps);

    QString m_settingsFile;
    const ServiceSettings& m_settings;
    RecordQueueX& m_queue;
    ForwardBuffer& m_forwardBuffer;
    ClientSenders& m_senders;
    const Clock& m_clock;
    TimerSchedule& m_schedule;
    EventLog& m_eventLog;
    SerialPort m_port;
    HostTimer* m_comtimer1 = nullptr;
    QByteArray m_comLineBuffer;
};

} // namespace rufwerk
