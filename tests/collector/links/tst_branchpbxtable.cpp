#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "ForeignObjects.h"
#include "HiddenValues.h"
#include "ProgramFolder.h"
#include "Recorders.h"
#include "TestSupport.h"
#include "core/EventLog.h"
#include "links/BranchPbxTable.h"

#include <QDir>
#include <QTest>

using namespace rufwerk;

namespace {

using test::RecordingEventLog;

struct Row {
    QByteArray name;
    QByteArray host;
    QByteArray port;
};

// Blanked as the console deletes a branch system.
const Row kDeleted{"", "0.0.0.0", ""};

} // namespace

Q_DECLARE_METATYPE(QList<Row>)

class TestBranchPbxTable final : public QObject {
    Q_OBJECT

private:
    test::ProgramFolder m_folder;
    QByteArray m_password = HiddenValues::build().StadatDbPassword;

private slots:
    // The installed, empty file from the build is the starting point, as on a new installation.
    void rowsBecomeLinksByPosition_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QList<QByteArray>>("hosts"); // links 2 to 10
        QTest::addColumn<QList<QByteArray>>("ports");

        const QList<QByteArray> none(9);
        QTest::newRow("empty table: no branch link") << QList<Row>{} << none << none;

        QTest::newRow("second of three rows deleted: link 3 unconfigured, link 4 from row 3")
            << QList<Row>{{"Nord", "10.0.0.2", "9100"}, kDeleted, {"Sued", "10.0.0.4", "9104"}}
            << QList<QByteArray>{"10.0.0.2", "0.0.0.0", "10.0.0.4", "", "", "", "", "", ""}
            << QList<QByteArray>{"9100", "", "9104", "", "", "", "", "", ""};

        QList<Row> twelve;
        QList<QByteArray> hosts;
        QList<QByteArray> ports;
        for (int i = 1; i <= 12; ++i) {
            twelve.append({"B" + QByteArray::number(i), "10.0.1." + QByteArray::number(i),
                           QByteArray::number(9000 + i)});
            if (i <= 9) {
                hosts << "10.0.1." + QByteArray::number(i);
                ports << QByteArray::number(9000 + i);
            }
        }
        QTest::newRow("twelve rows: rows 1 to 9 become links 2 to 10, the rest unread")
            << twelve << hosts << ports;

        QTest::newRow("blanks around address and port are removed, nothing else")
            << QList<Row>{{"X", "  192.168.0.5  ", " 9100"}, {"Y", "\t10.0.0.9", "91 00"}}
            << QList<QByteArray>{"192.168.0.5", "\t10.0.0.9", "", "", "", "", "", "", ""}
            << QList<QByteArray>{"9100", "91 00", "", "", "", "", "", "", ""};
    }
    void rowsBecomeLinksByPosition()
    {
        QFETCH(QList<Row>, rows);
        QFETCH(QList<QByteArray>, hosts);
        QFETCH(QList<QByteArray>, ports);

        QVERIFY2(m_folder.copyInstalled(QStringLiteral("stadat.mdb")), "build/bin/stadat.mdb is missing");
        const EmbeddedDb db(m_folder.file(QStringLiteral("stadat.mdb")), m_password, stadatSchema());
        for (const Row& row : rows) {
            QString error;
            QVERIFY2(db.appendRow(QStringLiteral("Niederlassung"),
                                  {QStringLiteral("name1"), QStringLiteral("benname"), QStringLiteral("pw"),
                                   QStringLiteral("aktiv")},
                                  {row.name, row.host, row.port, "1"}, &error),
                     qPrintable(error));
        }

        RecordingEventLog log;
        const BranchLinkTexts texts =
            LoadBranchPbxTable(m_folder.file(QStringLiteral("stadat.mdb")), m_password, log);
        QVERIFY(log.entries.isEmpty());
        QVERIFY(texts.LinkHost[0].isEmpty() && texts.LinkHost[1].isEmpty());
        for (int link = 2; link <= 10; ++link) {
            QCOMPARE(texts.LinkHost[static_cast<size_t>(link)], hosts[link - 2]);
            QCOMPARE(texts.LinkPort[static_cast<size_t>(link)], ports[link - 2]);
        }
    }

    void unreadableFileLogsOnceAndGivesNoLinks_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: the file is missing
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("missing file") << QByteArray() << m_password;
        QTest::newRow("wrong password") << QByteArray("installed") << QByteArray("not-the-password");
        QTest::newRow("damaged file") << QByteArray(8192, '\x11') << m_password;
    }
    void unreadableFileLogsOnceAndGivesNoLinks()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, password);
        const QString file = m_folder.file(QStringLiteral("unreadable.mdb"));
        QFile::remove(file);
        if (contents == "installed") {
            QVERIFY(QFile::copy(binDirFile(), file));
            QVERIFY(
                EmbeddedDb(file, m_password, stadatSchema())
                    .appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("benname")}, {"10.0.0.2"}));
        } else if (!contents.isEmpty()) {
            QVERIFY(m_folder.write(QStringLiteral("unreadable.mdb"), contents));
        }

        RecordingEventLog log;
        const BranchLinkTexts texts = LoadBranchPbxTable(file, password, log);
        // A second attempt in the same process reports nothing new.
        (void)LoadBranchPbxTable(file, password, log);
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].type, EventType::Error);
        QCOMPARE(log.entries[0].id, 109);
        QVERIFY(log.entries[0].text.contains("unreadable.mdb"));
        QVERIFY(!log.entries[0].text.contains(password));
        QVERIFY(!log.entries[0].text.contains(m_password));
        for (const QByteArray& host : texts.LinkHost)
            QVERIFY(host.isEmpty());
        if (contents.isEmpty())
            QVERIFY(!QFile::exists(file));
    }

    // A branch table holding what the programs do not make (planted by whoever held the file's
    // password): no branch link at all, not the table's rows, one event-log entry that names the
    // objects however often the table is loaded, and the file as it was.
    void foreignObjectsGiveNoLinks_data() { test::addForeignObjectRows(); }
    void foreignObjectsGiveNoLinks()
    {
        QFETCH(test::ForeignObject, kind);
        QVERIFY(m_folder.copyInstalled(QStringLiteral("stadat.mdb")));
        const QString file = m_folder.file(QStringLiteral("stadat.mdb"));
        QVERIFY(EmbeddedDb(file, m_password, stadatSchema())
                    .appendRow(QStringLiteral("Niederlassung"),
                               {QStringLiteral("benname"), QStringLiteral("pw")}, {"10.0.0.2", "9100"}));
        QString shown;
        QVERIFY(test::plantForeignObject(file, m_password, QStringLiteral("Niederlassung"), kind, &shown));
        const QByteArray before = m_folder.read(QStringLiteral("stadat.mdb"));

        refusedOnceWithoutLinks(file, "stadat.mdb: holds what the programs do not make (" + shown.toUtf8() +
                                          "); the file is not used");
        QCOMPARE(m_folder.read(QStringLiteral("stadat.mdb")), before);
    }

    // A branch table file lacking the table (an empty file, a database of the password with
    // nothing in it): no branch link, one event-log entry naming what the file lacks however often
    // the table is loaded, and the file as it was.
    void fileLackingTheTableGivesNoLinks_data() { test::addLackingFileRows("stadat.mdb"); }
    void fileLackingTheTableGivesNoLinks()
    {
        QFETCH(test::LackingFile, lacking);
        const QString file = m_folder.file(QStringLiteral("stadat.mdb"));
        QVERIFY(test::placeLackingFile(file, m_password, lacking));
        const QByteArray before = m_folder.read(QStringLiteral("stadat.mdb"));
        refusedOnceWithoutLinks(file, "stadat.mdb: lacks what the programs need (table Niederlassung); the file is not used");
        QCOMPARE(m_folder.read(QStringLiteral("stadat.mdb")), before);
    }

    // The service takes the branch table file from its program folder (RUFWERK_HOME): a folder
    // named by way of a symbolic link is used as always, while a link in the file's own place is
    // not followed (one event-log entry, no branch link, the file it leads to as it was).
    void linkInThePathOfTheFile_data()
    {
        QTest::addColumn<bool>("fileIsLink"); // otherwise the program folder is named through a link
        QTest::newRow("program folder named through a link: the links are loaded") << false;
        QTest::newRow("stadat.mdb a link to another file: not followed") << true;
    }
    void linkInThePathOfTheFile()
    {
        QFETCH(bool, fileIsLink);
        QVERIFY(m_folder.copyInstalled(QStringLiteral("stadat.mdb")));
        QVERIFY(EmbeddedDb(m_folder.file(QStringLiteral("stadat.mdb")), m_password, stadatSchema())
                    .appendRow(QStringLiteral("Niederlassung"),
                               {QStringLiteral("benname"), QStringLiteral("pw")}, {"10.0.0.2", "9100"}));
        const QByteArray before = m_folder.read(QStringLiteral("stadat.mdb"));
        test::ProgramFolder other;
        const QString home = other.file(QStringLiteral("home"));
        if (fileIsLink) {
            QVERIFY(QDir(other.path()).mkdir(QStringLiteral("home")));
            QVERIFY(QFile::link(m_folder.file(QStringLiteral("stadat.mdb")),
                                home + QStringLiteral("/stadat.mdb")));
        } else {
            QVERIFY(QFile::link(m_folder.path(), home));
        }
        QVERIFY(!qEnvironmentVariableIsSet("RUFWERK_HOME"));
        qputenv("RUFWERK_HOME", QFile::encodeName(home));
        const QString file = programFile(QStringLiteral("stadat.mdb"));
        qunsetenv("RUFWERK_HOME");

        RecordingEventLog log;
        const BranchLinkTexts texts = LoadBranchPbxTable(file, m_password, log);
        if (fileIsLink) {
            QCOMPARE(log.texts(), QList<QByteArray>{"Branch telephone systems not loaded, no branch links: "
                                                    "stadat.mdb: is a symbolic link, not opened"});
            QVERIFY(texts.LinkHost[2].isEmpty());
        } else {
            QVERIFY(log.entries.isEmpty());
            QCOMPARE(texts.LinkHost[2], QByteArray("10.0.0.2"));
            QCOMPARE(texts.LinkPort[2], QByteArray("9100"));
        }
        QCOMPARE(m_folder.read(QStringLiteral("stadat.mdb")), before);
    }

private:
    static QString binDirFile() { return test::binDir() + QStringLiteral("/stadat.mdb"); }

    // Loading the table twice from the file gives no branch link and one event-log entry: the
    // refusal, after what the service says of it.
    void refusedOnceWithoutLinks(const QString& file, const QByteArray& refusal) const
    {
        RecordingEventLog log;
        const BranchLinkTexts texts = LoadBranchPbxTable(file, m_password, log);
        (void)LoadBranchPbxTable(file, m_password, log);
        QCOMPARE(log.texts(),
                 QList<QByteArray>{"Branch telephone systems not loaded, no branch links: " + refusal});
        for (const QByteArray& host : texts.LinkHost)
            QVERIFY(host.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBranchPbxTable)
#include "tst_branchpbxtable.moc"
