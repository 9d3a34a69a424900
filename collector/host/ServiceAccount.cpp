#include "host/ServiceAccount.h"

#include "forward/BufferForwarding.h"
#include "records/KeptRows.h"
#include "records/QueueBackup.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace rufwerk {
namespace {

// A path as one quoted field of a tmpfiles line; "%" starts a specifier there.
QByteArray field(QString path)
{
    path.replace(QLatin1Char('%'), QLatin1String("%%"));
    return '"' + path.toUtf8() + '"';
}

// A path as the argument of a tmpfiles line: the rest of the line, unquoted.
QByteArray argument(QString path)
{
    path.replace(QLatin1Char('%'), QLatin1String("%%"));
    return path.toUtf8();
}

} // namespace

QByteArray serviceAccountRules()
{
    const QByteArray user = kServiceUser;
    return "g " + QByteArray(kAdminGroup) + " -\n" +                                               //
           "u " + user + " - \"rufwerk call-record collector\" /nonexistent /usr/sbin/nologin\n" + //
           "m " + user + " dialout\n";
}

QString shareFolderFor(const QString& programs)
{
    const QString share = QDir::cleanPath(programs + QStringLiteral("/../../share/rufwerk"));
    return QFileInfo(share).isDir() ? share : QString();
}

QByteArray stateFolderRules(const QString& programs, const QString& share, const FolderAccounts& accounts)
{
    const QByteArray& user = accounts.serviceUser;
    const QByteArray& admins = accounts.adminGroup;
    const QString adminFolder = QLatin1String(kAdminFolder);
    const QString serviceFolder = QLatin1String(kServiceFolder);
    const auto in = [](const QString& folder, const QString& name) {
        return field(folder + QLatin1Char('/') + name);
    };
    // The whole access list, not entries added to what is there: anything else on these paths goes.
    // Named entries are limited by the mask, which follows the group bits of each file's mode, so
    // the service reads a file made 0660 and nothing made 0600; the default entries are what every
    // file made in the folder starts with (the umask does not apply then).
    const QByteArray folderAcl = "u::rwx,g::rwx,m::rwx,o::---,u:" + user +
                                 ":r-x,d:u::rwx,d:g::rwx,d:m::rwx,d:o::---,d:u:" + user + ":r-x";
    const QByteArray fileAcl = "u::rw-,g::rw-,m::rw-,o::---,u:" + user + ":r--";

    QByteArray rules = "z " + field(programs) + " 0755 root root -\n";

    rules += "d " + field(adminFolder) + " 2770 root " + admins + " -\n";
    rules += "a " + field(adminFolder) + " - - - - " + folderAcl + '\n';
    for (const char* file : kAdminFiles) {
        const QString name = QLatin1String(file);
        if (name.endsWith(QLatin1String(".mdb"))) {
            if (!share.isEmpty())
                rules += "C " + in(adminFolder, name) + " - - - - " +
                         argument(share + QLatin1Char('/') + name) + '\n';
            rules += "z " + in(adminFolder, name) + " 0660 root " + admins + " -\n";
        } else {
            rules += "f " + in(adminFolder, name) + " 0660 root " + admins + " -\n";
        }
        rules += "a " + in(adminFolder, name) + " - - - - " + fileAcl + '\n';
    }

    // What the service writes: month files ("MMYYYYtk.mdb", "MMYYYYtk.001" ...) with their SQLite
    // journals, the queue and the forward buffer with their journals, the rows kept for a store that
    // is away; nothing for others.
    rules += "d " + field(serviceFolder) + " 2770 " + user + ' ' + admins + " -\n";
    const QStringList serviceFiles = {QStringLiteral("[0-9][0-9][0-9][0-9][0-9][0-9]tk.*"),
                                      QLatin1String(kQueueFileName),
                                      QLatin1String(kQueueJournalName),
                                      QLatin1String(kBufferFileName),
                                      QLatin1String(kBufferJournalName),
                                      QLatin1String(kSqlRowsJournalName),
                                      QLatin1String(kMonthRowsJournalName)};
    for (const QString& name : serviceFiles)
        rules += "z " + in(serviceFolder, name) + " 0640 " + user + ' ' + admins + " -\n";
    return rules;
}

bool isUnitSafePath(const QString& path)
{
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
        if (QStringLiteral("\"\\*?[]").contains(c))
            return false;
    }
    return !path.isEmpty();
}

} // namespace rufwerk
