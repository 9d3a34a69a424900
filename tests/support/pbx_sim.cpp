// A simulated telephone system for demos: serves print lines on loopback ports the way a main
// system (records and an ACD stream) or a branch system does.
//
//   pbx_sim --port 7000 [--acd-port 7001] [--interval-ms 2000] [--pieces] [--junk-every N] [--drop-every N]
//
// Every interval it sends one call record (alternating incoming and outgoing) and, with an ACD port,
// one ACD line. --pieces sends each record in two pieces; --junk-every N sends 64 bytes of junk
// every N records; --drop-every N drops the link after every N records and restores it 10 s later.
#include "SimulatedPbx.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTime>
#include <QTimer>
#include <memory>

using rufwerk::test::Call;
using rufwerk::test::SimulatedPbx;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated telephone system on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port of the call records."),
                                  QStringLiteral("port"), QStringLiteral("7000"));
    const QCommandLineOption acdPort(QStringLiteral("acd-port"), QStringLiteral("Port of the ACD stream."),
                                     QStringLiteral("port"));
    const QCommandLineOption interval(QStringLiteral("interval-ms"), QStringLiteral("Time between records."),
                                      QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption pieces(QStringLiteral("pieces"),
                                    QStringLiteral("Send each record in two pieces."));
    const QCommandLineOption junkEvery(QStringLiteral("junk-every"),
                                       QStringLiteral("Junk after every N records."), QStringLiteral("N"),
                                       QStringLiteral("0"));
    const QCommandLineOption dropEvery(
        QStringLiteral("drop-every"), QStringLiteral("Drop the link after every N records, back 10 s later."),
        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({port, acdPort, interval, pieces, junkEvery, dropEvery});
    parser.process(app);

    QTextStream out(stdout);
    SimulatedPbx records(parser.value(port).toUShort());
    if (!records.listening()) {
        QTextStream(stderr) << "pbx_sim: cannot listen on 127.0.0.1:" << parser.value(port) << '\n';
        return 1;
    }
    std::unique_ptr<SimulatedPbx> acd;
    if (parser.isSet(acdPort))
        acd = std::make_unique<SimulatedPbx>(parser.value(acdPort).toUShort());
    out << "pbx_sim: records on 127.0.0.1:" << records.port();
    if (acd)
        out << ", ACD on 127.0.0.1:" << acd->port();
    out << Qt::endl;

    const int junk = parser.value(junkEvery).toInt();
    const int drop = parser.value(dropEvery).toInt();
    int sent = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        Call call;
        call.type = sent % 2 ? QByteArray("IVIN") : QByteArray("IVOT");
        call.time = QTime::currentTime().toString(QStringLiteral("hh:mm")).toLatin1();
        call.number = "030" + QByteArray::number(1000000 + sent);
        call.ringOrCharge = sent % 2 ? QByteArray("0:12") : QByteArray("1.20");
        const QByteArray line = rufwerk::test::printLine(call) + "\r\n";
        if (parser.isSet(pieces))
            records.sendInPieces(line, {40});
        else
            records.send(line);
        if (acd)
            acd->send("ACD " + QByteArray::number(sent) + "\r\n");
        ++sent;
        out << "sent record " << sent << " to " << records.connectedCount() << " collector(s)" << Qt::endl;
        if (junk > 0 && sent % junk == 0)
            records.sendJunk(64);
        if (drop > 0 && sent % drop == 0) {
            records.drop();
            out << "link dropped for 10 s" << Qt::endl;
            QTimer::singleShot(10000, [&records] { records.restore(); });
        }
    });
    tick.start(parser.value(interval).toInt());
    return QCoreApplication::exec();
}
