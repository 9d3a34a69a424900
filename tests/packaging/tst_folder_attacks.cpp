// The installed folders attacked by the service's account. The real systemd-tmpfiles lays them out
// in a scratch root from the rules an installation writes; the attacks run as this machine's
// "nobody" through setpriv, outside any sandbox, and root's console then uses the administrators'
// folder as an administrator does. Each attack is made on the previous version's layout too (one
// folder, its group the service's) and must work there, so every row is one the test would see.
#include "ConsoleTestSupport.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "TestSupport.h"
#include "branch/BranchEditor.h"
#include "branch/BranchPbxStore.h"
#include "carrier/CarrierForm.h"
#include "carrier/CarrierWindow.h"
#include "host/ServiceAccount.h"
#include "shared/IpField.h"
#include "shared/Monitor.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rufwerk;

namespace {

// The service's account is this machine's "nobody" in its own group; the administrators' group is
// "users": every Debian system has it (base-passwd), it has no members, and it is neither nobody's
// group nor root's, so nobody reaches the administrators' files only through its access-list entry.
// Both must exist here: tmpfiles resolves the owner columns in the scratch root's account files but
// the names of access lists through this machine's.
constexpr char kService[] = "nobody";
constexpr char kAdmins[] = "users";

const QString kPrograms = QStringLiteral("/usr/lib/rufwerk");
const QString kShare = QStringLiteral("/usr/share/rufwerk");
const QStringList kDatabases = {QStringLiteral("stadat.mdb"), QStringLiteral("Carrier1.mdb")};

// The accounts of the scratch root, as this machine has them.
struct Accounts {
    uid_t serviceUid = 0;
    gid_t serviceGid = 0;
    QByteArray serviceGroup; // nobody's own group ("nogroup" on Debian)
    gid_t adminGid = 0;
    QByteArray passwd;
    QByteArray group;
    QString problem; // why they cannot be had; empty when they can
};

QByteArray passwdLine(const passwd* p)
{
    return QByteArray(p->pw_name) + ":x:" + QByteArray::number(p->pw_uid) + ':' +
           QByteArray::number(p->pw_gid) + ':' + p->pw_gecos + ':' + p->pw_dir + ':' + p->pw_shell + '\n';
}

QByteArray groupLine(const group* g)
{
    return QByteArray(g->gr_name) + ":x:" + QByteArray::number(g->gr_gid) + ":\n";
}

Accounts accountsOfThisMachine()
{
    // The lookups share static buffers: each line is made before the next lookup.
    Accounts a;
    const passwd* root = getpwuid(0);
    if (!root) {
        a.problem = QStringLiteral("this system has no root in its account files");
        return a;
    }
    a.passwd = passwdLine(root);
    const passwd* service = getpwnam(kService);
    if (!service) {
        a.problem = QStringLiteral("this system has no user nobody");
        return a;
    }
    a.serviceUid = service->pw_uid;
    a.serviceGid = service->pw_gid;
    a.passwd += passwdLine(service);
    if (const group* rootGroup = getgrgid(0))
        a.group += groupLine(rootGroup);
    const group* own = getgrgid(a.serviceGid);
    if (!own) {
        a.problem = QStringLiteral("this system has no group for nobody's group id");
        return a;
    }
    a.serviceGroup = own->gr_name;
    a.group += groupLine(own);
    const group* admins = getgrnam(kAdmins);
    if (!admins) {
        a.problem = QStringLiteral("this system has no group users");
        return a;
    }
    a.adminGid = admins->gr_gid;
    a.group += groupLine(admins);

    gid_t groups[256];
    int count = 256;
    if (getgrouplist(kService, a.serviceGid, groups, &count) < 0) {
        a.problem = QStringLiteral("nobody is in too many groups");
        return a;
    }
    for (int i = 0; i < count; ++i) {
        if (groups[i] == a.adminGid)
            a.problem = QStringLiteral("nobody is a member of the group users here");
    }
    return a;
}

// The rules of the previous version: one folder for everything, its group the service's.
QByteArray previousRules(const QByteArray& serviceGroup)
{
    const QByteArray folder = QByteArray(kAdminFolder) + '/';
    QByteArray rules = "d \"" + QByteArray(kAdminFolder) + "\" 2770 root " + serviceGroup + " -\n";
    for (const char* name : {"rufwerk.ini", "kalvora.ini"})
        rules += "f \"" + folder + name + "\" 0660 root " + serviceGroup + " -\n";
    for (const QString& name : kDatabases) {
        rules +=
            "C \"" + folder + name.toUtf8() + "\" - - - - " + kShare.toUtf8() + '/' + name.toUtf8() + '\n';
        rules += "z \"" + folder + name.toUtf8() + "\" 0660 root " + serviceGroup + " -\n";
    }
    rules += "z \"" + folder + "carr.tka\" 0660 root " + serviceGroup + " -\n";
    return rules;
}

enum class Layout { Current, Previous };

// A scratch root with the folders laid out by systemd-tmpfiles, the untouched databases in
// usr/share/rufwerk as the package installs them, and a victim: a file of root's outside both
// folders that nothing here may change.
class ScratchRoot final {
public:
    ScratchRoot(Layout layout, const Accounts& accounts) : m_layout(layout) { m_problem = make(accounts); }

    [[nodiscard]] const QString& problem() const { return m_problem; }
    [[nodiscard]] QString adminFolder() const { return m_dir.path() + QLatin1String(kAdminFolder); }
    // The previous layout had one folder for everything.
    [[nodiscard]] QString serviceFolder() const
    {
        return m_layout == Layout::Current ? m_dir.path() + QLatin1String(kServiceFolder) : adminFolder();
    }
    [[nodiscard]] QString admin(const QString& name) const { return adminFolder() + QLatin1Char('/') + name; }
    [[nodiscard]] QString share(const QString& name) const
    {
        return m_dir.path() + kShare + QLatin1Char('/') + name;
    }
    [[nodiscard]] QString program(const QString& name) const
    {
        return m_dir.path() + kPrograms + QLatin1Char('/') + name;
    }
    [[nodiscard]] QString victim() const { return m_dir.filePath(QStringLiteral("victim.conf")); }
    static QByteArray victimBytes() { return QByteArrayLiteral("root's own, not the service's\n"); }
    // Runs systemd-tmpfiles on the rules again, as each boot and each package upgrade does; why it
    // failed, or empty.
    [[nodiscard]] QString applyRules() const;

private:
    QString make(const Accounts& accounts)
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        // nobody must reach the folders: the scratch root is open to all, as / is.
        if (::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) != 0)
            return QStringLiteral("cannot open the scratch root to all");
        const QDir root(m_dir.path());
        if (!root.mkpath(QStringLiteral("etc")) || !root.mkpath(kShare.mid(1)) ||
            !root.mkpath(kPrograms.mid(1)))
            return QStringLiteral("cannot make the scratch root's folders");
        if (!write(root.filePath(QStringLiteral("etc/passwd")), accounts.passwd) ||
            !write(root.filePath(QStringLiteral("etc/group")), accounts.group))
            return QStringLiteral("cannot write the scratch root's accounts");
        for (const QString& name : kDatabases) {
            if (!QFile::copy(test::binDir() + QLatin1Char('/') + name, share(name)))
                return QStringLiteral("no built %1 in %2").arg(name, test::binDir());
        }
        if (!write(victim(), victimBytes()) || ::chmod(QFile::encodeName(victim()).constData(), 0640) != 0)
            return QStringLiteral("cannot write the victim");

        m_rules = m_layout == Layout::Current ? stateFolderRules(kPrograms, kShare, {kService, kAdmins})
                                              : previousRules(accounts.serviceGroup);
        return applyRules();
    }

    static bool write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    Layout m_layout;
    QTemporaryDir m_dir;
    QByteArray m_rules;
    QString m_problem;
};

QString ScratchRoot::applyRules() const
{
    QProcess tmpfiles;
    tmpfiles.setProcessChannelMode(QProcess::MergedChannels);
    tmpfiles.start(
        QStringLiteral("systemd-tmpfiles"),
        {QStringLiteral("--create"), QStringLiteral("--root=") + m_dir.path(), QStringLiteral("-")});
    tmpfiles.write(m_rules);
    tmpfiles.closeWriteChannel();
    if (!tmpfiles.waitForFinished(60000) || tmpfiles.exitStatus() != QProcess::NormalExit ||
        tmpfiles.exitCode() != 0)
        return QStringLiteral("systemd-tmpfiles failed on\n%1\n%2")
            .arg(QString::fromUtf8(m_rules), QString::fromLocal8Bit(tmpfiles.readAll()));
    return {};
}

// What lies at a path, the path itself (a link is not followed): compared before and after.
struct Entry {
    bool exists = false;
    ino_t inode = 0;
    mode_t mode = 0; // type and permission bits
    uid_t uid = 0;
    gid_t gid = 0;
    QByteArray bytes; // a plain file's content, a link's target
    bool operator==(const Entry&) const = default;
};

Entry entryAt(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return {};
    Entry e{true, st.st_ino, st.st_mode, st.st_uid, st.st_gid, {}};
    if (S_ISLNK(st.st_mode)) {
        e.bytes = QFile::encodeName(QFile::symLinkTarget(path));
    } else if (S_ISREG(st.st_mode)) {
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        QFile file;
        if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            e.bytes = file.readAll();
        else if (fd >= 0)
            ::close(fd);
    }
    return e;
}

char* toString(const Entry& e)
{
    if (!e.exists)
        return qstrdup("nothing");
    return qstrdup(QByteArray("inode " + QByteArray::number(qulonglong(e.inode)) + " mode " +
                              QByteArray::number(e.mode, 8) + " uid " + QByteArray::number(e.uid) + " gid " +
                              QByteArray::number(e.gid) + " " + QByteArray::number(e.bytes.size()) + " bytes")
                       .constData());
}

// What a shell command run as the service's account ended with and printed.
struct Run {
    int exitCode = -1;
    QByteArray output;
};

// Runs `sh -c script sh args...` as nobody in nobody's own group and no other.
Run asService(const QString& script, const QStringList& args)
{
    const auto arguments = test::setprivAsNobody(
        QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args);
    if (!arguments)
        return {-1, "no user nobody"};
    QProcess shell;
    shell.setWorkingDirectory(QStringLiteral("/"));
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("setpriv"), *arguments);
    if (!shell.waitForFinished(60000)) {
        shell.kill();
        shell.waitForFinished();
        return {-1, "hung"};
    }
    return {shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1, shell.readAll()};
}

// Refused by the file rights: not for a missing folder or tool, which would refuse it too.
bool refusedByRights(const Run& run)
{
    return run.exitCode > 0 && run.output.contains("Permission denied");
}

// What the service's account plants at a name (the name is $1, the victim $2): whatever is there
// goes first, as a taken-over service would do it.
struct Plant {
    const char* what;
    const char* script;
    mode_t type;
};
const Plant kPlants[] = {
    {"a link to the victim", R"(rm -f -- "$1" && ln -s -- "$2" "$1")", S_IFLNK},
    {"a FIFO", R"(rm -f -- "$1" && mkfifo -- "$1")", S_IFIFO},
    {"a file of its own", R"(rm -f -- "$1" && printf 'planted' > "$1")", S_IFREG},
};

// Every name that root's console and the package scripts open in the administrators' folder: its
// files, and the journals SQLite opens beside the two databases.
QStringList namesRootOpens()
{
    QStringList names;
    for (const char* file : kAdminFiles)
        names << QLatin1String(file);
    for (const QString& database : kDatabases) {
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            names << database + QLatin1String(suffix);
    }
    return names;
}

// Root's console on the administrators' folder, used as an administrator does: it starts, adds a
// branch and changes its port, saves the network settings, adds a carrier, stores the carrier
// grid's column widths and closes the carrier window (which rewrites the tariffs and marks the
// change), then the main window closes. Checks that each step got into its file.
void useConsole(const ScratchRoot& root)
{
    test::HomeFolder home(root.adminFolder());
    test::HomeFolder serviceHome(root.serviceFolder(), "RUFWERK_SERVICE_HOME");
    test::ScriptedDialogs dialogs;
    {
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        for (QTimer* timer : monitor.findChildren<QTimer*>())
            timer->stop();
        monitor.show();
        BranchEditor* branches = branchEditorOf(monitor);
        branches->LoadBranchPbxGrid();
        setIpFieldText(monitor.ui.sevText1, QStringLiteral("10.0.0.5"));
        monitor.ui.sevText5[1]->setText(QStringLiteral("Nord"));
        setIpFieldText(monitor.ui.sevText6[0], QStringLiteral("10.0.0.7"));
        monitor.ui.sevText6[1]->setText(QStringLiteral("9100"));
        monitor.ui.sevText5_0->setCurrentIndex(0);
        QTest::mouseClick(monitor.ui.Command15, Qt::LeftButton); // add; saves the main system first
        QCOMPARE(monitor.ui.sevGrid1->rowCount(), 1);
        branches->sevGrid1_SelectBranchPbx(0);
        monitor.ui.sevText6[1]->setText(QStringLiteral("9200"));
        QTest::mouseClick(monitor.ui.Command9, Qt::LeftButton); // save the row
        QTest::mouseClick(monitor.ui.Command8, Qt::LeftButton); // save the network settings

        QTest::mouseClick(monitor.ui.Coolbar1Button[0], Qt::LeftButton);
        const QPointer<CarrierForm> carrier = openCarrierWindow();
        QVERIFY(carrier);
        QTest::keyClicks(carrier->txtFeld[1], QStringLiteral("Tele"));
        QTest::keyClicks(carrier->txtFeld[2], QStringLiteral("01033"));
        QTest::mouseClick(carrier->cmdHinzufuegen, Qt::LeftButton);
        carrier->sevGrid1_SaveColumnWidths();
        QTest::mouseClick(carrier->roCommand1, Qt::LeftButton);
        carrier->Timer1_Timer();
        test::flushDeletes();
        QVERIFY(!carrier);
        monitor.close();
    }
    test::flushDeletes();
    QVERIFY2(dialogs.boxes.isEmpty(), qPrintable(dialogs.boxes.value(0).text));

    QCOMPARE(test::setting(root.adminFolder(), "PBX_IP"), QByteArray("10.0.0.5"));
    DbTable table;
    QVERIFY(EmbeddedDb(root.admin(kStadatFile), HiddenValues::build().StadatDbPassword, stadatSchema())
                .readTable(kBranchPbxTable, &table));
    QCOMPARE(table.rows.size(), 1);
    QCOMPARE(table.value(0, QStringLiteral("benname")), QByteArray("10.0.0.7"));
    QCOMPARE(table.value(0, QStringLiteral("pw")), QByteArray("9200"));
    QVERIFY(EmbeddedDb(root.admin(QStringLiteral("Carrier1.mdb")), HiddenValues::build().CarrierDbPassword,
                       carrierSchema())
                .readTable(QStringLiteral("Carrier"), &table));
    QCOMPARE(table.rows.size(), 1);
    QCOMPARE(table.value(0, QStringLiteral("Name")), QByteArray("Tele"));
    QVERIFY(QFile::exists(root.admin(QStringLiteral("carr.tka"))));
    QVERIFY(QFile(root.admin(QStringLiteral("kalvora.ini"))).size() > 0);
}

// Why the service's account cannot read the file whole; empty when it can.
QString unreadableByService(const QString& path)
{
    const Entry file = entryAt(path);
    if (!S_ISREG(file.mode))
        return path + QStringLiteral(": no plain file");
    const Run run = asService(QStringLiteral(R"(cat -- "$1")"), {path});
    if (run.exitCode != 0)
        return path + QStringLiteral(": ") + QString::fromLocal8Bit(run.output);
    if (run.output != file.bytes)
        return path + QStringLiteral(": read other bytes than the file holds");
    return {};
}

// The files the previous version's rules made (the carrier marker they only adjusted).
QStringList previousRulesFiles()
{
    return {QStringLiteral("rufwerk.ini"), QStringLiteral("kalvora.ini"), QStringLiteral("stadat.mdb"),
            QStringLiteral("Carrier1.mdb")};
}

// The entries of a folder, links and special files included, by name.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// What the service's account does to an administrators' file after the console used it ($1 the
// file, $2 the account's own folder, $3 the victim).
struct Tamper {
    const char* what;
    const char* script;
};
const Tamper kTampers[] = {
    {"write into it", R"(printf 'tampered' >> "$1")"},
    {"rename it", R"(mv -- "$1" "$1.old")"},
    {"remove it", R"(rm -f -- "$1")"},
    {"replace it by a file of its own folder", R"(printf 'tampered' > "$2/own" && mv -f -- "$2/own" "$1")"},
    {"replace it by a link to the victim", R"(ln -sfn -- "$3" "$1")"},
};

} // namespace

class TstFolderAttacks final : public QObject {
    Q_OBJECT

    Accounts m_accounts;

    [[nodiscard]] bool layoutFails(const ScratchRoot& root) const
    {
        if (root.problem().isEmpty())
            return false;
        QTest::qFail(qPrintable(root.problem()), __FILE__, __LINE__);
        return true;
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: the attacks switch to another user, and the console runs as root");
        for (const char* tool : {"systemd-tmpfiles", "setpriv"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        m_accounts = accountsOfThisMachine();
        QVERIFY2(m_accounts.problem.isEmpty(), qPrintable(m_accounts.problem));
        // Tab changes probe the service: never this machine's service manager.
        qputenv("RUFWERK_SYSTEMCTL", "/bin/false");
        QStandardPaths::setTestModeEnabled(true);
    }

    // The service's account plants a link, a FIFO or a file at a name root opens: the folder's
    // rights refuse it and whatever lay there stays. On the previous layout the same command took
    // the name.
    void plantingAtANameRootOpensIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("script");
        QTest::addColumn<uint>("type");
        for (const QString& name : namesRootOpens()) {
            for (const Plant& plant : kPlants)
                QTest::addRow("%s at %s", plant.what, qPrintable(name))
                    << name << QString::fromLatin1(plant.script) << uint(plant.type);
        }
    }
    void plantingAtANameRootOpensIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, script);
        QFETCH(uint, type);

        const ScratchRoot current(Layout::Current, m_accounts);
        if (layoutFails(current))
            return;
        const Entry before = entryAt(current.admin(name));
        const Run refused = asService(script, {current.admin(name), current.victim()});
        QVERIFY2(refusedByRights(refused), refused.output.constData());
        QCOMPARE(entryAt(current.admin(name)), before);

        const ScratchRoot previous(Layout::Previous, m_accounts);
        if (layoutFails(previous))
            return;
        const Run took = asService(script, {previous.admin(name), previous.victim()});
        QVERIFY2(took.exitCode == 0, took.output.constData());
        const Entry planted = entryAt(previous.admin(name));
        QCOMPARE(planted.mode & S_IFMT, type);
        QCOMPARE(planted.uid, m_accounts.serviceUid);
    }

    // Every attack of the table first, then root's console starts, edits a branch, saves the
    // settings and closes the carrier window, and the rules run again as at the next boot: the
    // victim keeps its bytes, owner, group and mode, and the folder holds only root's plain files.
    void consoleAfterTheAttacksLeavesTheVictimAlone()
    {
        const ScratchRoot root(Layout::Current, m_accounts);
        if (layoutFails(root))
            return;
        const Entry victim = entryAt(root.victim());
        QCOMPARE(victim.bytes, ScratchRoot::victimBytes());
        QCOMPARE(victim.mode, mode_t(S_IFREG | 0640));
        QCOMPARE(victim.uid, uid_t(0));
        QCOMPARE(victim.gid, gid_t(0));
        for (const QString& name : namesRootOpens()) {
            for (const Plant& plant : kPlants) {
                const Run run =
                    asService(QString::fromLatin1(plant.script), {root.admin(name), root.victim()});
                QVERIFY2(refusedByRights(run),
                         qPrintable(name + QLatin1String(": ") + QString::fromLocal8Bit(run.output)));
            }
        }

        useConsole(root);
        if (QTest::currentTestFailed())
            return;

        for (const QString& name : entriesOf(root.adminFolder())) {
            const Entry e = entryAt(root.admin(name));
            QVERIFY2(S_ISREG(e.mode) && e.uid == 0 && e.gid == m_accounts.adminGid,
                     qPrintable(name + QLatin1String(": ") + QString::fromLatin1(toString(e))));
        }
        QCOMPARE(root.applyRules(), QString());
        QCOMPARE(entryAt(root.victim()), victim);
    }

    // After the console's saves (which replace the settings files with new ones) the service's
    // account can still neither write, rename, remove nor replace any file of the administrators'
    // folder. On the previous layout it could, to every file that layout's rules made.
    void adminFilesStayOutOfReachAfterTheConsoleSaved_data()
    {
        QTest::addColumn<QString>("script");
        for (const Tamper& tamper : kTampers)
            QTest::newRow(tamper.what) << QString::fromLatin1(tamper.script);
    }
    void adminFilesStayOutOfReachAfterTheConsoleSaved()
    {
        QFETCH(QString, script);

        const ScratchRoot current(Layout::Current, m_accounts);
        if (layoutFails(current))
            return;
        useConsole(current);
        if (QTest::currentTestFailed())
            return;
        const QStringList files = entriesOf(current.adminFolder());
        for (const char* file : kAdminFiles)
            QVERIFY2(files.contains(QLatin1String(file)), file);
        for (const QString& name : files) {
            const Entry before = entryAt(current.admin(name));
            const Run run =
                asService(script, {current.admin(name), current.serviceFolder(), current.victim()});
            QVERIFY2(refusedByRights(run),
                     qPrintable(name + QLatin1String(": ") + QString::fromLocal8Bit(run.output)));
            QCOMPARE(entryAt(current.admin(name)), before);
        }
        QCOMPARE(entriesOf(current.adminFolder()), files);

        const ScratchRoot previous(Layout::Previous, m_accounts);
        if (layoutFails(previous))
            return;
        useConsole(previous);
        if (QTest::currentTestFailed())
            return;
        for (const QString& name : previousRulesFiles()) {
            const Entry before = entryAt(previous.admin(name));
            const Run run =
                asService(script, {previous.admin(name), previous.serviceFolder(), previous.victim()});
            QVERIFY2(run.exitCode == 0,
                     qPrintable(name + QLatin1String(": ") + QString::fromLocal8Bit(run.output)));
            QVERIFY2(!(entryAt(previous.admin(name)) == before), qPrintable(name));
        }
    }

    // The layout does not lock the service out: its account reads every administrators' file, the
    // databases tmpfiles copied from share as they are there, and all of them again after the
    // console's saves, where the collector's own code finds the saved settings and branch; and it
    // writes its own folder.
    void serviceStillReadsTheAdminFiles()
    {
        const ScratchRoot root(Layout::Current, m_accounts);
        if (layoutFails(root))
            return;
        for (const QString& name : kDatabases) {
            const Entry copy = entryAt(root.admin(name));
            QVERIFY2(!copy.bytes.isEmpty() && copy.bytes == entryAt(root.share(name)).bytes,
                     qPrintable(name));
        }
        for (const char* file : kAdminFiles) {
            const QString problem = unreadableByService(root.admin(QLatin1String(file)));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }

        useConsole(root);
        if (QTest::currentTestFailed())
            return;
        for (const char* file : kAdminFiles) {
            const QString problem = unreadableByService(root.admin(QLatin1String(file)));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        // Beside the programs, where the service's account may run it (the build tree may not be).
        const QString reader = root.program(QStringLiteral("admin_folder_reader"));
        QVERIFY(QFile::copy(QStringLiteral(RUFWERK_ADMIN_FOLDER_READER), reader));
        const Run read = asService(QStringLiteral(R"(RUFWERK_HOME="$1" "$2")"), {root.adminFolder(), reader});
        QCOMPARE(read.output, QByteArray("PBX_IP=10.0.0.5\nbranch=10.0.0.7:9200\n"));
        QCOMPARE(read.exitCode, 0);

        const Run own =
            asService(QStringLiteral(R"(printf 'records' > "$1/queue.dat" && cat -- "$1/queue.dat")"),
                      {root.serviceFolder()});
        QCOMPARE(own.output, QByteArray("records"));
    }
};

QTEST_MAIN(TstFolderAttacks)
#include "tst_folder_attacks.moc"
