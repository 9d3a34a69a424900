/*
 * Finds and removes the month files the collector writes for a branch row, working through one
 * open descriptor of the folder. The folder is opened without following links and listed through a
 * duplicate of that descriptor. Each matching name is then unlinked relative to it, in sorted
 * order, and the names that could not be removed are returned.
 */
#include "BranchMonthFiles.h"

#include "BranchPbxStore.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace rufwerk {
namespace {

// The system's text for an errno value, in the local encoding.
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool isBranchMonthFile(const QString& name, int position)
{
    const QString extension = monthFileExtension(position);
    if (extension.isEmpty())
        return false;
    // Month 01 to 12, four digits, then "tk.". The rest must equal the extension exactly, so for
    // position 3 "122026tk.003" matches, while "132026tk.003" and "122026tk.0031" do not.
    static const QRegularExpression monthAndYear(QStringLiteral("^(0[1-9]|1[0-2])[0-9]{4}tk\\."));
    const QRegularExpressionMatch match = monthAndYear.match(name);
    return match.hasMatch() && name.mid(match.capturedEnd()) == extension;
}

QStringList removeBranchMonthFiles(const QString& folder, int position)
{
    if (monthFileExtension(position).isEmpty())
        return {};
    const int folderFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        if (errno == ENOENT)
            return {};
        return {QStringLiteral("%1 (%2)").arg(folder, reason(errno))};
    }
    const auto closeFolder = qScopeGuard([folderFd] { ::close(folderFd); });

    // The listing reads its own descriptor of the same open folder (closedir closes it).
    const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    // fdopendir takes over listFd, so folderFd stays open for unlinkat after closedir.
    DIR* listing = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!listing) {
        const int error = errno;
        if (listFd >= 0)
            ::close(listFd);
        return {QStringLiteral("%1 (%2)").arg(folder, reason(error))};
    }
    QStringList names;
    // readdir returns null both at the end and on error, and errno reset to zero tells the two
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (isBranchMonthFile(name, position))
            names << name;
    }
    const int listError = errno;
    ::closedir(listing);
    if (listError != 0)
        return {QStringLiteral("%1 (%2)").arg(folder, reason(listError))};
    names.sort();

    // Flags 0: a link is removed itself, and a folder of that name is refused (EISDIR).
    QStringList failed;
    // A name that is already gone (ENOENT) does not count as a failure.
    for (const QString& name : names)
        if (::unlinkat(folderFd, QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
            failed << name;
    return failed;
}

} // namespace rufwerk
