#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace rufwerk {
namespace {

constexpr mode_t kNewFileMode = 0660;
// What a replaced file's mode may hand on: read and write for owner and group, and others' read
// where the old file gave it (an installed language file that every administrator's console reads
// stays readable to all). Set-ID and sticky bits, execute rights and others' write are never taken
// over, whoever set them on the old file.
constexpr mode_t kKeptModeBits = 0664;

bool fail(QString* error, const QString& what)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool refuse(QString* error, const QString& what)
{
    if (error)
        *error = what;
    return false;
}

// Closes fd, removes the temporary file and keeps errno of the failure.
void discard(int fd, const QByteArray& temp)
{
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    ::unlink(temp.constData());
    errno = saved;
}

PlainFileContent refusedRead(ReadRefusal refusal, QString reason)
{
    PlainFileContent content;
    content.refusal = refusal;
    content.reason = std::move(reason);
    return content;
}

QString linkRefusal(const QString& path)
{
    return QStringLiteral("%1 is a symbolic link: refused, it is not followed").arg(path);
}

// Why the system refused: errno (a missing file is no failure of the system).
PlainFileContent unreadable(const QString& path)
{
    if (errno == ENOENT)
        return refusedRead(ReadRefusal::Missing, QStringLiteral("%1 does not exist").arg(path));
    return refusedRead(
        ReadRefusal::Unreadable,
        QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

PlainFileContent tooLarge(const QString& path)
{
    return refusedRead(ReadRefusal::TooLarge,
                       QStringLiteral("%1 is larger than %2 MiB: refused, it is not read")
                           .arg(path)
                           .arg(kMaxPlainFileSize / (1024 * 1024)));
}

QString fileTypeName(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a file of another kind");
}

// Why a file of that status is not read; nothing when it may be.
std::optional<PlainFileContent> refusalOf(const QString& path, const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return refusedRead(ReadRefusal::SymbolicLink, linkRefusal(path));
    if (!S_ISREG(st.st_mode))
        return refusedRead(ReadRefusal::NotPlainFile,
                           QStringLiteral("%1 is %2, not a plain file: refused, it is not read")
                               .arg(path, fileTypeName(st.st_mode)));
    if (st.st_size > kMaxPlainFileSize)
        return tooLarge(path);
    return std::nullopt;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    static std::atomic<unsigned> counter{0};
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp =
        target + ".tmp-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(counter.fetch_add(1));
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());

    // The rights to give: those of the file replaced, or for a new file the folder's group.
    mode_t mode = kNewFileMode;
    gid_t group = static_cast<gid_t>(-1);
    struct stat old {};
    if (::lstat(target.constData(), &old) == 0) {
        if (S_ISLNK(old.st_mode))
            return refuse(error, linkRefusal(path));
        if (!S_ISREG(old.st_mode))
            return refuse(error, QStringLiteral("%1 is not a plain file: refused").arg(path));
        mode = old.st_mode & kKeptModeBits;
        group = old.st_gid;
    } else if (errno != ENOENT) {
        return fail(error, QStringLiteral("cannot look at ") + path);
    } else {
        struct stat dir {};
        if (::stat(folder.constData(), &dir) == 0)
            group = dir.st_gid;
    }

    // O_EXCL never opens an existing name, a link included.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot create a temporary file beside ") + path);
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        discard(fd, temp);
        return fail(error, QStringLiteral("cannot look at the temporary file of ") + path);
    }
    if (group != static_cast<gid_t>(-1) && made.st_gid != group &&
        ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        discard(fd, temp);
        return fail(error, QStringLiteral("cannot give the new %1 the group of the old one").arg(path));
    }
    // After the group, so that the mode set is the mode the file keeps.
    if (::fchmod(fd, mode) != 0) {
        discard(fd, temp);
        return fail(error, QStringLiteral("cannot give the new %1 the rights of the old one").arg(path));
    }

    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            discard(fd, temp);
            return fail(error, QStringLiteral("cannot write ") + path);
        }
        data += n;
        left -= n;
    }
    // The descriptor is closed whatever fsync says; the first error is the one reported.
    const bool synced = ::fsync(fd) == 0;
    const int syncErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        if (!synced)
            errno = syncErrno;
        discard(-1, temp);
        return fail(error, QStringLiteral("cannot flush ") + path);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        discard(-1, temp);
        return fail(error, QStringLiteral("cannot replace ") + path);
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

PlainFileContent readPlainFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: a device is never opened (opening a serial line, say, raises
    // its control lines), and what is not a plain file is named for the user.
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return unreadable(path);
    if (const std::optional<PlainFileContent> refusal = refusalOf(path, st))
        return *refusal;

    // O_NOFOLLOW and O_NONBLOCK in case the name was replaced since: a link is not followed, and a
    // FIFO nobody writes to does not keep the open waiting for a writer. O_NOCTTY: a terminal does
    // not become the program's controlling terminal.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return refusedRead(ReadRefusal::SymbolicLink, linkRefusal(path));
        return unreadable(path);
    }
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return unreadable(path);
    }
    if (const std::optional<PlainFileContent> refusal = refusalOf(path, st)) {
        ::close(fd);
        return *refusal;
    }

    // No more than the limit and one byte, whatever the size said: the file may grow meanwhile.
    PlainFileContent content;
    QByteArray& bytes = content.bytes;
    bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > kMaxPlainFileSize)
                break;
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, kMaxPlainFileSize + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return unreadable(path);
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (filled > kMaxPlainFileSize)
        return tooLarge(path);
    bytes.truncate(filled);
    return content;
}

int removeLeftoverTemporaryFiles(const QString& folder, const QStringList& names)
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.tmp-([0-9]{1,10})-[0-9]{1,10}$"));
    int removed = 0;
    const QStringList entries = QDir(folder).entryList(
        {QStringLiteral("*.tmp-*-*")}, QDir::Files | QDir::System | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = pattern.match(entry);
        if (!match.hasMatch() || !names.contains(match.captured(1)))
            continue;
        const pid_t pid = static_cast<pid_t>(match.captured(2).toLongLong());
        // Called at start, before this process writes: a file of its own number is a leftover too.
        if (pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM))
            continue; // another process's write in progress
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(entry));
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace rufwerk
