// The list of PostgreSQL servers visible from this computer.
#include "sql/SqlServerList.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace rufwerk;

namespace {

// A folder with real listening sockets named as a server's.
class SocketFolder final {
public:
    // Listens on a socket named .s.PGSQL.<port> in the temporary folder, open to every user; the
    // server is kept in m_servers, so the socket stays live as long as this object.
    bool listen(int port)
    {
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::WorldAccessOption);
        if (!server->listen(m_dir.filePath(QStringLiteral(".s.PGSQL.%1").arg(port))))
            return false;
        m_servers.push_back(std::move(server));
        return true;
    }
    // Succeeds only if the file opens and every byte is written.
    bool writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    // Both the sources handed to ListSqlServers and the expected listings use this cleaned path,
    // so they compare equal.
    [[nodiscard]] QString path() const { return QDir::cleanPath(m_dir.path()); }
    [[nodiscard]] QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    // Owns the listening servers; destroying them would close the sockets the tests expect to be
    // listed.
    std::vector<std::unique_ptr<QLocalServer>> m_servers;
};

} // namespace

class TestSqlServerList final : public QObject {
    Q_OBJECT

private slots:
    void listsEverySourceInItsFixedOrder()
    {
        SocketFolder a;
        SocketFolder b;
        // Port 5433 is opened before 5432, yet the expected listing has 5432 first.
        QVERIFY(a.listen(5433) && a.listen(5432) && b.listen(6000));
        // Neither a lock file nor a plain file of a socket's name is a server.
        QVERIFY(a.writeFile(".s.PGSQL.5432.lock", "1") && a.writeFile(".s.PGSQL.7777", "x"));
        QVERIFY(a.writeFile("user_service.conf",
                            "# mine\n[kvr]\nhost=db.example.org\nport=5544\n"
                            "[nohost]\nport=1\n[v6]\nhost = ::1\n[addr]\nhostaddr=10.0.0.9\n"));
        QVERIFY(a.writeFile("system_service.conf",
                            "[sock]\nhost=/run/pg\nport=5435\n[again]\nhost=db.example.org\n"
                            "port=5544\n[multi]\nhost=h1,h2\nport=1,2\n"));
        SqlServerSources sources;
        // The folder that does not exist adds nothing and raises no error.
        sources.socketFolders = {a.path(), b.path(), a.file("missing")};
        // none.conf does not exist and is skipped without an error, unlike the unreadable file in
        // unreadableSourceGivesNoList.
        sources.serviceFiles = {a.file("user_service.conf"), a.file("system_service.conf"),
                                a.file("none.conf")};
        sources.pgHost = "localhost,otherhost";
        sources.pgPort = "5432,5999";
        const SqlServerListing listing = ListSqlServers(sources);
        QVERIFY(listing.error.isEmpty());
        // Sockets come first, folder by folder, then service entries in file order, then the
        // environment; [nohost] has no host and is left out, [again] repeats db.example.org,5544
        // and appears once, [multi] gives only its first host with its first port, and the blanks
        // around = in [v6] are dropped.
        QCOMPARE(listing.servers, (QStringList{a.path() + ",5432", a.path() + ",5433", b.path() + ",6000",
                                               "db.example.org,5544", "::1", "10.0.0.9", "/run/pg,5435",
                                               "h1,1", "localhost,5432", "otherhost,5999"}));
    }

    // A socket anyone could have made is not offered: only root's, the postgres account's and the
    // console user's own. Giving a socket to another owner needs root.
    void socketsOfUntrustedOwnersAreNotOffered_data()
    {
        QTest::addColumn<QByteArray>("owner"); // an account name; empty: the console's own user
        QTest::addColumn<bool>("offered");
        QTest::newRow("the console's own user") << QByteArray() << true;
        QTest::newRow("root") << QByteArray("root") << true;
        QTest::newRow("the postgres account") << QByteArray("postgres") << true;
        QTest::newRow("any other account") << QByteArray("nobody") << false;
    }
    void socketsOfUntrustedOwnersAreNotOffered()
    {
        QFETCH(QByteArray, owner);
        QFETCH(bool, offered);
        SocketFolder folder;
        QVERIFY(folder.listen(5432));
        const QByteArray socket = QFile::encodeName(folder.file(QStringLiteral(".s.PGSQL.5432")));
        // For the console's own user the socket keeps the owner it was created with; otherwise it
        // is given to the row's account.
        if (!owner.isEmpty()) {
            const passwd* account = getpwnam(owner.constData());
            if (!account)
                QSKIP("no such account on this machine");
            // A run that is not root can only keep its own sockets, so such rows are skipped, not
            // failed.
            if (account->pw_uid != geteuid() && geteuid() != 0)
                QSKIP("only root can give a socket to another account");
            // lchown changes the socket entry itself without following links.
            QCOMPARE(lchown(socket.constData(), account->pw_uid, account->pw_gid), 0);
        }
        SqlServerSources sources;
        sources.socketFolders = {folder.path()};
        // The folder holds one socket, so offered means exactly one entry.
        QCOMPARE(ListSqlServers(sources).servers.size(), offered ? 1 : 0);
    }

    // A link to a real server's socket is not a server of the folder it sits in.
    void linkToASocketIsNotOffered()
    {
        SocketFolder real;
        SocketFolder planted;
        QVERIFY(real.listen(5432));
        // The link in planted has the right name and leads to a listening socket, yet only real's
        // own socket is listed.
        QVERIFY(QFile::link(real.file(QStringLiteral(".s.PGSQL.5432")),
                            planted.file(QStringLiteral(".s.PGSQL.5432"))));
        SqlServerSources sources;
        sources.socketFolders = {planted.path(), real.path()};
        QCOMPARE(ListSqlServers(sources).servers, QStringList{real.path() + ",5432"});
    }

    void environmentAlone_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QStringList>("servers");
        // A single port applies to every host ("a,b" with 7 gives a,7 and b,7); no port leaves the
        // host bare; no host, or a port that is no number, gives no entry.
        QTest::newRow("host and port")
            << QByteArray("localhost") << QByteArray("5433") << QStringList{"localhost,5433"};
        QTest::newRow("host, default port") << QByteArray("db") << QByteArray() << QStringList{"db"};
        QTest::newRow("socket folder") << QByteArray("/var/run/postgresql") << QByteArray("5432")
                                       << QStringList{"/var/run/postgresql,5432"};
        QTest::newRow("one port for two hosts")
            << QByteArray("a,b") << QByteArray("7") << QStringList{"a,7", "b,7"};
        QTest::newRow("no host") << QByteArray() << QByteArray("5432") << QStringList{};
        QTest::newRow("port that is no port left out") << QByteArray("a") << QByteArray("x") << QStringList{};
    }
    void environmentAlone()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, port);
        QFETCH(QStringList, servers);
        SqlServerSources sources;
        sources.pgHost = host;
        sources.pgPort = port;
        QCOMPARE(ListSqlServers(sources).servers, servers);
    }

    // A service file that cannot be read: no list, one reason.
    void unreadableSourceGivesNoList()
    {
        SocketFolder a;
        QVERIFY(a.listen(5432));
        // A folder under the service file's name makes reading it as a file fail.
        QVERIFY(QDir(a.path()).mkdir("pg_service.conf"));
        SqlServerSources sources;
        sources.socketFolders = {a.path()};
        sources.serviceFiles = {a.file("pg_service.conf")};
        sources.pgHost = "localhost";
        // The socket and PGHOST that would otherwise be listed are dropped too: one unreadable
        // source empties the whole listing, and the error names the file.
        const SqlServerListing listing = ListSqlServers(sources);
        QVERIFY(listing.servers.isEmpty());
        QVERIFY(listing.error.contains(QStringLiteral("pg_service.conf")));
    }

    // Under scripts/test the throwaway cluster is visible through the environment.
    void defaultSourcesSeeTheTestCluster()
    {
        if (qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("no test cluster: run inside pg_virtualenv (scripts/test)");
        // The cluster is expected in the same host,port form the environment rows above produce.
        const QString expected = qEnvironmentVariable("PGHOST") + ',' + qEnvironmentVariable("PGPORT");
        QVERIFY(ListSqlServers(defaultSqlServerSources()).servers.contains(expected));
    }
};

QTEST_GUILESS_MAIN(TestSqlServerList)
#include "tst_sqlserverlist.moc"
