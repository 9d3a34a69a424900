#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rufwerk {
namespace {

constexpr mode_t kNewFileMode = 0660;
// What a replaced file's mode may hand on: read and write for owner and group. Set-ID and sticky
// bits and rights for others are never taken over, whoever set them on the old file.
constexpr mode_t kKeptModeBits = 0660;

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
            return refuse(error,
                          QStringLiteral("%1 is a symbolic link: refused, it is not followed").arg(path));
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

std::optional<QByteArray> readPlainFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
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
