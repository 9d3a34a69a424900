/*
 * Drives the serial link to the main system. InitComPort reads the port settings from the ini file
 * and, once they are accepted, enables comtimer1, whose ticks reopen the port while it is closed.
 * Each arrival from SerialPort goes through CollectComInput, and the resulting steps are
 * dispatched in order to the record queue, the port-5000 clients or the forward buffer. Failures
 * are written to the event log under a cause key with writeOnce and cleared under the same key
 * once the condition ends, as when the port opens or a line completes.
 */
#include "serial/SerialLink.h"

#include "IniFile.h"
#include "TextBlanks.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "core/TimerSchedule.h"
#include "feed/ClientSenders.h"
#include "forward/ForwardBuffer.h"
#include "records/RecordLines.h"

#include <cstdio>

namespace rufwerk {
namespace {

const QByteArray kSection = "Einstellungen";
constexpr int kErrorEventId = 109;

const QString kSettingsCause = QStringLiteral("serial-settings");
const QString kHandshakeCause = QStringLiteral("serial-handshake");
const QString kOverflowCause = QStringLiteral("serial-line-overflow");
const QString kLostCause = QStringLiteral("serial-lost");

} // namespace

SerialLink::SerialLink(QString programFolder, const ServiceSettings& settings, RecordQueueX& queue,
                       ForwardBuffer& forwardBuffer, ClientSenders& senders, const Clock& clock,
                       TimerSchedule& schedule, EventLog& eventLog, QObject* parent)
    : QObject(parent), m_settingsFile(programFolder + QStringLiteral("/rufwerk.ini")), m_settings(settings),
      m_queue(queue), m_forwardBuffer(forwardBuffer), m_senders(senders), m_clock(clock),
      m_schedule(schedule), m_eventLog(eventLog), m_port(programFolder)
{
    // Registered switched off; only a successful InitComPort switches it on, so a port whose
    // settings were refused is never opened.
    m_comtimer1 = m_schedule.add(QStringLiteral("comtimer1"), 1000, false, [this] { comtimer1_Timer(); });
    connect(&m_port, &SerialPort::received, this, &SerialLink::MSComm1_OnComm);
    // SerialPort closes itself before emitting lost, so the next comtimer1 tick reopens it; this
    // only records why.
    connect(&m_port, &SerialPort::lost, this, [this](const QString& reason) {
        m_eventLog.writeOnce(kLostCause, EventType::Error, kErrorEventId,
                             "Serial port lost, opening it again: " + reason.toLocal8Bit());
    });
}

SerialLink::~SerialLink() = default;

void SerialLink::InitComPort()
{
    auto read = [this](const QByteArray& key, const QByteArray& fallback) {
        return trimBlanks(ReadIniValue(m_settingsFile, kSection, key, fallback));
    };
    const QByteArray speed = read("Com_speed", "0");
    const QByteArray parity = read("Com_paritaet", "n");
    const QByteArray dataBits = read("Com_datenbit", "8");
    const QByteArray stopBits = read("Com_stopbit", "1");
    // Joined as speed, parity, data bits, stop bits, e.g. "9600,n,8,1"; with none of the keys set
    // it is "0,n,8,1", which setSettings accepts or refuses.
    const QByteArray text = speed + ',' + parity + ',' + dataBits + ',' + stopBits;

    QString error;
    if (!m_port.setSettings(text, &error)) {
        m_eventLog.writeOnce(kSettingsCause, EventType::Error, kErrorEventId, error.toLocal8Bit());
        return;
    }

    // A port number that is no number of a port is passed over: the port set before stays.
    const QByteArray portText = read("Com_port", "1");
    // A blank value also keeps the port set before.
    if (!portText.isEmpty()) {
        if (const std::optional<int> number = parsePortNumber(portText))
            m_port.setCommPort(*number);
    }

    const QByteArray handshake = read("Com_protokoll", "0");
    // A blank handshake value skips setHandshaking, so the handshake set before stays.
    if (!handshake.isEmpty() && !m_port.setHandshaking(handshake, &error)) {
        // Nobody watches a service's screen: the warning goes to stderr and the event log.
        const QByteArray message = error.toLocal8Bit();
        std::fprintf(stderr, "rufwerk_svc: %s\n", message.constData());
        std::fflush(stderr);
        m_eventLog.writeOnce(kHandshakeCause, EventType::Error, kErrorEventId, message);
        // Returning here leaves comtimer1 off, so the port stays closed.
        return;
    }

    // Reached only when the settings text and the handshake were accepted; an unusable port number
    // does not prevent it.
    m_schedule.setEnabled(m_comtimer1, true);
}

void SerialLink::comtimer1_Timer()
{
    // With ComMode exactly "0" no open is tried; a port already open is not closed here.
    if (m_settings.ComMode == "0" || m_port.isOpen())
        return;
    QString error;
    switch (m_port.open(&error)) {
    case OpenResult::Opened:
        // A successful open ends both the lost and the settings condition.
        m_eventLog.clear(kLostCause);
        m_eventLog.clear(kSettingsCause);
        break;
    case OpenResult::SettingsRefused:
        m_eventLog.writeOnce(kSettingsCause, EventType::Error, kErrorEventId, error.toLocal8Bit());
        break;
    case OpenResult::AlreadyOpen:
    case OpenResult::Unavailable:
        break; // tried again at the next tick
    }
}

void SerialLink::MSComm1_OnComm(const QByteArray& input)
{
    const ComArrivalResult result =
        CollectComInput(m_comLineBuffer, input, m_settings.ComMode, m_settings.bufferOn());
    // droppedBytes is the whole buffer size at the moment of the drop, not just this arrival's
    // bytes.
    if (result.droppedBytes > 0) {
        m_eventLog.writeOnce(
            kOverflowCause, EventType::Error, kErrorEventId,
            "Serial input without line end dropped: " + QByteArray::number(result.droppedBytes) +
                " bytes (check the port's speed and settings)");
    }
    // A drop happens only without CR LF, so a completed line means the port delivers lines again.
    if (result.lineCompleted)
        m_eventLog.clear(kOverflowCause);
    handOn(result.steps);
}

void SerialLink::handOnCollectedText()
{
    // Uses the same mode and buffer setting as a live arrival, so the partial line is queued and
    // buffered the way a complete one would be.
    handOn(HandOnComLineBuffer(m_comLineBuffer, m_settings.ComMode, m_settings.bufferOn()));
}

void SerialLink::handOn(const QList<ComStep>& steps)
{
    for (const ComStep& step : steps) {
        switch (step.target) {
        case ComTarget::Queue:
            // Serial lines carry the link letter ' ' of the main system.
            QueueReceivedText(step.text, ' ', m_queue, m_clock);
            break;
        case ComTarget::PbxForward:
            m_senders.SendToPbxForwardClients(step.text);
            break;
        case ComTarget::ForwardBuffer:
            m_forwardBuffer.append(step.text);
            break;
        }
    }
}

} // namespace rufwerk
