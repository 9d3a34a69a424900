/*
 * Decides whether the program folder counts as remote, first by its path prefix and then by the
 * file system type a replaceable probe reports. It also finds that folder from RUFWERK_HOME or
 * from the program's own location.
 */
#include "window/LocalStart.h"

#include <QCoreApplication>
#include <QFile>
#include <array>
#include <sys/vfs.h>

namespace rufwerk {

std::optional<qint64> statfsType(const QString& path)
{
    struct statfs info {};
    // A failing statfs, e.g. for a path that does not exist, gives an empty result, which
    // isRemoteFolder treats as local.
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.f_type);
}

bool isNetworkFileSystemType(qint64 type)
{
    // Magic numbers of linux/magic.h and of the file systems that keep their own.
    static constexpr std::array<quint32, 13> kNetworkTypes{
        0x6969,     // NFS
        0x517B,     // SMB
        0xFE534D42, // SMB2
        0xFF534D42, // CIFS
        0x5346414F, // AFS (OpenAFS)
        0x6B414653, // kAFS
        0x00C36400, // Ceph
        0x01021997, // 9p
        0x73757245, // Coda
        0x564C,     // NCP
        0x0BD00BD0, // Lustre
        0x01161970, // GFS2
        0x7461636F, // OCFS2
    };
    // Compared as 32 bits, so a type reported as a negative signed value still matches its table
    // entry.
    const auto value = quint32(type);
    for (quint32 known : kNetworkTypes) {
        if (value == known)
            return true;
    }
    return false;
}

bool isRemoteFolder(const QString& path, const FileSystemTypeProbe& typeOf)
{
    // The prefix check needs no probe and runs first; an empty probe then means local.
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\")))
        return true;
    if (!typeOf)
        return false;
    const std::optional<qint64> type = typeOf(path);
    return type && isNetworkFileSystemType(*type);
}

namespace {
FileSystemTypeProbe& probeSlot()
{
    // Starts as statfsType on first use and lives for the whole run.
    static FileSystemTypeProbe probe = statfsType;
    return probe;
}
} // namespace

void setFileSystemTypeProbe(FileSystemTypeProbe probe)
{
    probeSlot() = probe ? std::move(probe) : FileSystemTypeProbe(statfsType);
}

const FileSystemTypeProbe& fileSystemTypeProbe()
{
    return probeSlot();
}

QString startFolderPath()
{
    const QByteArray home = qgetenv("RUFWERK_HOME");
    // An empty variable counts as unset.
    if (!home.isEmpty())
        return QString::fromLocal8Bit(home);
    return QCoreApplication::applicationDirPath();
}

} // namespace rufwerk
