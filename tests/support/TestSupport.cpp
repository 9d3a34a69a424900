/*
 * Helpers for tests. ProgramFolder reads and writes files in a temporary folder, and binDir finds
 * the built programs. Other helpers look into /proc: processHoldsConnection and processListensOn
 * pick socket inodes out of the kernel's TCP tables and look for them among a process's file
 * links; statusKiB and catchesSignal read /proc/<pid>/status. stampDate and recordMonths read the
 * date stamps of records. The remaining helpers check owners and permissions, place things other
 * than plain files, and walk a folder for anything not root's alone.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <fts.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace rufwerk::test {

ProgramFolder::ProgramFolder() = default;

bool ProgramFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    // Truncate drops any older content. A short write also gives false.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ProgramFolder::read(const QString& name) const
{
    QFile f(file(name));
    // A file that cannot be opened reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool ProgramFolder::copyInstalled(const QString& name) const
{
    // QFile::copy refuses to overwrite, so any earlier copy is removed first.
    QFile::remove(file(name));
    return QFile::copy(binDir() + '/' + name, file(name));
}

QString binDir()
{
    const QByteArray dir = qgetenv("RUFWERK_BIN_DIR");
    // When the variable is unset or empty, the current folder is used.
    return dir.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(dir);
}

QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

namespace {

// The text after field in /proc/<pid>/status, or a null array.
QByteArray statusField(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    // Matches by prefix. The line "VmRSS:   1234 kB" with field "VmRSS:" gives "1234 kB".
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed();
    return {};
}

// The inodes of the TCP sockets in the kernel's tables (IPv4 and IPv6) whose line fits; a line's
// fields are those of /proc/net/tcp, split at blanks.
template <typename Fits> QList<QByteArray> socketInodes(Fits fits)
{
    QList<QByteArray> inodes;
    for (const QString& name : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile table(name);
        if (!table.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : table.readAll().split('\n')) {
            // After simplified(), a data line's fields are: slot, local address, remote address,
            // state, the two queues, the two timers, retransmits, uid, timeout, and the inode at
            // index 9. Inode 0 is skipped because no open file can link to it.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[9] != "0" && fits(fields))
                inodes << fields[9];
        }
    }
    return inodes;
}

// Whether one of the sockets is among the process's open files.
bool holdsSocket(qint64 pid, const QList<QByteArray>& inodes)
{
    if (inodes.isEmpty())
        return false;
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fdFolder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        // readlink does not add a NUL, so only the n bytes it returns are compared, as in
        // "socket:[12345]".
        const ssize_t n = ::readlink(QFile::encodeName(fdFolder + QLatin1Char('/') + fd).constData(), target,
                                     sizeof target - 1);
        for (const QByteArray& inode : inodes)
            if (n > 0 && QByteArray(target, n) == "socket:[" + inode + "]")
                return true;
    }
    return false;
}

QByteArray portHex(quint16 port)
{
    // The tables write ports as four uppercase hex digits after a colon. Port 8080 gives ":1F90"
    // and port 80 gives ":0050".
    return ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

} // namespace

bool processHoldsConnection(qint64 pid, quint16 servicePort, quint16 clientPort)
{
    // The service listens on every interface, so its connections may sit in the IPv6 table with
    // the address 127.0.0.1 mapped into it.
    const QByteArray local = "0100007F" + portHex(servicePort);
    const QByteArray remote = "0100007F" + portHex(clientPort);
    return holdsSocket(pid, socketInodes([&](const QList<QByteArray>& fields) {
                           // endsWith lets the IPv6 table's longer address form match the same
                           // IPv4 tail.
                           return fields[1].endsWith(local) && fields[2].endsWith(remote);
                       }));
}

bool processListensOn(qint64 pid, quint16 port)
{
    // Only the port is compared, so a listener on any address counts.
    const QByteArray local = portHex(port);
    return holdsSocket(pid, socketInodes([&](const QList<QByteArray>& fields) {
                           return fields[1].endsWith(local) && fields[3] == "0A"; // 0A: listening
                       }));
}

std::optional<qint64> statusKiB(qint64 pid, const char* field)
{
    const QByteArray value = statusField(pid, field);
    if (value.isNull())
        return std::nullopt;
    bool ok = false;
    // Takes the first word, so "1234 kB" gives 1234. A value that is not a number gives nothing.
    const qint64 kib = value.split(' ').value(0).toLongLong(&ok);
    return ok ? std::optional<qint64>(kib) : std::nullopt;
}

bool catchesSignal(qint64 pid, int number)
{
    // Signal n is bit n-1 of the hex mask. SIGTERM, 15, is bit 14. A missing field parses as 0 and
    // reads as not caught.
    return (statusField(pid, "SigCgt:").toULongLong(nullptr, 16) >> (number - 1)) & 1;
}

std::optional<QStringList> setprivAsNobody(const QString& program, const QStringList& args)
{
    // The group of nobody by its number: its name differs between systems ("nogroup", "nobody").
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        return std::nullopt;
    // The program's own arguments follow the program's name, after setpriv's options.
    return QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                       QStringLiteral("--clear-groups"), program} +
           args;
}

std::optional<QDate> stampDate(const QByteArray& stampedText)
{
    // At least nine bytes are needed, with '*' at index 8, right after "dd.MM.yy".
    if (stampedText.size() < 9 || stampedText.at(8) != '*')
        return std::nullopt;
    // Two-digit years are this century's, as the service writes them.
    const QDate day = QDate::fromString(QString::fromLatin1(stampedText.left(8)), QStringLiteral("dd.MM.yy"));
    if (!day.isValid())
        return std::nullopt;
    // With "yy", Qt's parsing yields a 1900s year, so "05.03.24*" gives 5 March 1924 and adding
    // 100 years gives 2024.
    return day.addYears(100);
}

QList<QDate> recordMonths(const QByteArray& monitorText)
{
    QList<QDate> months;
    const auto add = [&months](const QDate& day) {
        const QDate month(day.year(), day.month(), 1);
        if (!months.contains(month))
            months << month;
    };
    for (const QByteArray& line : monitorText.split('\n')) {
        if (!line.startsWith("SMDR_"))
            continue;
        // "SMDR_" and the link number (one or two digits), then the date stamp.
        for (const int digits : {1, 2}) {
            if (const auto day = stampDate(line.mid(5 + digits))) {
                add(*day);
                break;
            }
        }
    }
    // Added even when no record names it. Duplicates are skipped, and the sort puts the oldest
    // month first.
    add(QDate::currentDate());
    std::sort(months.begin(), months.end());
    return months;
}

Owner ownerOf(const QString& path)
{
    struct stat st {};
    // lstat looks at a link itself. A path that cannot be examined gives uid and gid ~0 and mode
    // 0.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {~0u, ~0u, 0};
    // 07777 keeps the set-ID and sticky bits along with the permissions.
    return {st.st_uid, st.st_gid, st.st_mode & 07777u};
}

char* toString(const Owner& owner)
{
    // QTest frees the string it gets back, so the text is copied with qstrdup. The mode is printed
    // in octal, as in "mode 640".
    return qstrdup(QByteArray("uid " + QByteArray::number(owner.uid) + " gid " +
                              QByteArray::number(owner.gid) + " mode " + QByteArray::number(owner.mode, 8))
                       .constData());
}

bool placeNotPlainFile(const QString& path, NotPlainFile kind, const QString& linkTarget)
{
    const QByteArray name = QFile::encodeName(path);
    // Each call fails when something already stands at the path.
    switch (kind) {
    case NotPlainFile::Fifo:
        return ::mkfifo(name.constData(), 0660) == 0;
    case NotPlainFile::Folder:
        return ::mkdir(name.constData(), 0770) == 0;
    case NotPlainFile::Link:
        return ::symlink(QFile::encodeName(linkTarget).constData(), name.constData()) == 0;
    case NotPlainFile::CharDevice:
        return ::mknod(name.constData(), S_IFCHR | 0660, makedev(1, 3)) == 0;
    }
    return false;
}

void addNotPlainFileRows()
{
    QTest::addColumn<int>("placed");
    QTest::addColumn<QString>("why");
    // Only three of the four kinds get a row; CharDevice has none.
    QTest::newRow("FIFO nobody writes to")
        << int(NotPlainFile::Fifo) << QStringLiteral(" is a FIFO, not a plain file: refused, it is not read");
    QTest::newRow("folder") << int(NotPlainFile::Folder)
                            << QStringLiteral(" is a folder, not a plain file: refused, it is not read");
    QTest::newRow("link to settings elsewhere")
        << int(NotPlainFile::Link) << QStringLiteral(" is a symbolic link: refused, it is not followed");
}

QString notRootsAlone(const QString& folder)
{
    QString faults;
    QByteArray path = QFile::encodeName(folder);
    char* paths[] = {path.data(), nullptr};
    // fts goes down with chdir and names each entry relative to the folder it is in, so no path
    // is too long for it.
    FTS* tree = ::fts_open(paths, FTS_PHYSICAL, nullptr);
    if (tree == nullptr)
        return folder + QStringLiteral(": cannot be walked\n");
    while (FTSENT* entry = ::fts_read(tree)) {
        const QString shown = QFile::decodeName(QByteArray(entry->fts_path, int(entry->fts_pathlen)));
        // FTS_DP is a folder's second visit after its contents. It was already checked on the way
        // down.
        if (entry->fts_info == FTS_DP)
            continue;
        if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR || entry->fts_info == FTS_NS) {
            faults += shown + QStringLiteral(": cannot be read\n");
            continue;
        }
        // FTS_PHYSICAL does not follow links, so st describes each link itself.
        const struct stat& st = *entry->fts_statp;
        if (st.st_uid != 0 || st.st_gid != 0 || (!S_ISLNK(st.st_mode) && (st.st_mode & 07022) != 0))
            faults += QStringLiteral("%1: %2:%3 %4\n").arg(shown).arg(st.st_uid).arg(st.st_gid).arg(st.st_mode & 07777, 0, 8);
        for (const char* acl : {"system.posix_acl_access", "system.posix_acl_default"})
            if (!S_ISLNK(st.st_mode) && ::lgetxattr(entry->fts_accpath, acl, nullptr, 0) >= 0)
                faults += shown + QStringLiteral(": ") + QLatin1String(acl) + '\n';
    }
    ::fts_close(tree);
    return faults;
}

} // namespace rufwerk::test
