// The example drop-in that limits whom the installed service exchanges IP packets with, read by
// systemd's own checker together with the unit that "-install" writes, from the folder layout
// systemd loads it from (rufwerk-tk.service and rufwerk-tk.service.d/ports.conf side by side).
#include "TestSupport.h"
#include "host/ServiceInstaller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace rufwerk;

namespace {

constexpr char kUnit[] = "rufwerk-tk.service";
constexpr char kDropIn[] = "rufwerk-tk.service.d/ports.conf";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Verdict {
    int exitCode = -1;
    QByteArray complaints; // what systemd said about the files (unknown keys, bad addresses ...)
};

// "systemd-analyze verify" on a unit file; systemd reads the drop-ins of <unit>.d beside it.
Verdict verify(const QString& unitFile)
{
    Verdict verdict;
    QProcess analyze;
    analyze.start(QStringLiteral("systemd-analyze"),
                  {QStringLiteral("verify"), QStringLiteral("--man=no"), unitFile});
    if (!analyze.waitForFinished(60000)) {
        analyze.kill();
        analyze.waitForFinished();
        verdict.complaints = "systemd-analyze did not finish: " + analyze.errorString().toUtf8();
        return verdict;
    }
    verdict.exitCode = analyze.exitStatus() == QProcess::NormalExit ? analyze.exitCode() : -1;
    verdict.complaints = analyze.readAllStandardError() + analyze.readAllStandardOutput();
    return verdict;
}

// The values of every "key=" line of a unit file's text, blank-separated lists taken apart.
QStringList valuesOf(const QByteArray& text, const QByteArray& key)
{
    QStringList values;
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(key + '='))
            values << QString::fromUtf8(line.mid(key.size() + 1))
                          .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return values;
}

} // namespace

class TestPortAllowlist final : public QObject {
    Q_OBJECT
private slots:
    void checkedWithTheInstallersUnit_data();
    void checkedWithTheInstallersUnit();
    void loopbackAndNamedHostsOnly();
    void readmeShowsTheDropIn();
};

void TestPortAllowlist::checkedWithTheInstallersUnit_data()
{
    QTest::addColumn<QByteArray>("addedLine");
    QTest::newRow("the drop-in as shipped") << QByteArray();
    // The rows below prove that the checker reads the drop-in at all, and would name a fault in it.
    QTest::newRow("a misspelt key is named") << QByteArray("IPAdressAllow=192.168.10.50\n");
    QTest::newRow("an address that is none is named") << QByteArray("IPAddressAllow=192.168.10.300\n");
}

void TestPortAllowlist::checkedWithTheInstallersUnit()
{
    QFETCH(QByteArray, addedLine);
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        QSKIP("systemd-analyze is not installed (package systemd)");

    // The unit as "-install" writes it for the built program: the checker wants ExecStart to exist.
    test::ProgramFolder units;
    const QString program = QDir(test::binDir()).absoluteFilePath(QStringLiteral("rufwerk_svc"));
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QVERIFY(units.write(QLatin1String(kUnit),
                        ServiceInstaller(QStringLiteral("rufwerk TK"), program).unitText().toUtf8()));
    QVERIFY(QDir(units.path()).mkpath(QFileInfo(units.file(QLatin1String(kDropIn))).path()));
    const QByteArray dropIn = readFile(QStringLiteral(RUFWERK_PORTS_DROPIN));
    QVERIFY(!dropIn.isEmpty());
    QVERIFY(dropIn.endsWith('\n'));
    QVERIFY(units.write(QLatin1String(kDropIn), dropIn + addedLine));

    const Verdict verdict = verify(units.file(QLatin1String(kUnit)));
    if (addedLine.isEmpty()) {
        QVERIFY2(verdict.complaints.isEmpty(), verdict.complaints.constData());
        QCOMPARE(verdict.exitCode, 0);
    } else {
        const QByteArray where = "ports.conf:" + QByteArray::number(dropIn.count('\n') + 1) + ':';
        QVERIFY2(verdict.complaints.contains(where), verdict.complaints.constData());
    }
}

// Everything refused but loopback and the hosts named: the console's monitor connection to
// 127.0.0.1:4728 and a PostgreSQL server on the same computer must stay reachable.
void TestPortAllowlist::loopbackAndNamedHostsOnly()
{
    const QByteArray dropIn = readFile(QStringLiteral(RUFWERK_PORTS_DROPIN));
    QVERIFY(dropIn.contains("\n[Service]\n"));
    QCOMPARE(valuesOf(dropIn, "IPAddressDeny"), QStringList{QStringLiteral("any")});
    const QStringList allowed = valuesOf(dropIn, "IPAddressAllow");
    QVERIFY2(allowed.contains(QLatin1String("localhost")), qPrintable(allowed.join(' ')));
    QVERIFY(!allowed.contains(QLatin1String("any")));
}

void TestPortAllowlist::readmeShowsTheDropIn()
{
    const QByteArray dropIn = readFile(QStringLiteral(RUFWERK_PORTS_DROPIN));
    QVERIFY(!dropIn.isEmpty());
    QVERIFY2(readFile(QStringLiteral(RUFWERK_README)).contains("```ini\n" + dropIn + "```\n"),
             "README.md does not show packaging/examples/rufwerk-tk.service.d/ports.conf as it is");
}

QTEST_GUILESS_MAIN(TestPortAllowlist)
#include "tst_port_allowlist.moc"
