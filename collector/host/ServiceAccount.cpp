#include "host/ServiceAccount.h"

#include "forward/BufferForwarding.h"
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
    return "u " + user + " - \"rufwerk call-record collector\" /nonexistent /usr/sbin/nologin\n" + //
           "m " + user + " dialout\n";
}

QString shareFolderFor(const QString& programs)
{
    const QString share = QDir::cleanPath(programs + QStringLiteral("/../../share/rufwerk"));
    return QFileInfo(share).isDir() ? share : QString();
}

QByteArray stateFolderRules(const QString& programs, const QString& share)
{
    const QByteArray user = kServiceUser;
    const QString state = QLatin1String(kStateFolder);
    const auto inState = [&state](const QString& name) { return field(state + QLatin1Char('/') + name); };
    QByteArray rules = "z " + field(programs) + " 0755 root root -\n";
    rules += "d " + field(state) + " 2770 root " + user + " -\n";
    for (const char* name : {"rufwerk.ini", "kalvora.ini"})
        rules += "f " + inState(QLatin1String(name)) + " 0660 root " + user + " -\n";
    for (const char* name : {"stadat.mdb", "Carrier1.mdb"}) {
        if (!share.isEmpty())
            rules += "C " + inState(QLatin1String(name)) + " - - - - " +
                     argument(share + QLatin1Char('/') + QLatin1String(name)) + '\n';
        rules += "z " + inState(QLatin1String(name)) + " 0660 root " + user + " -\n";
    }
    rules += "z " + inState(QStringLiteral("carr.tka")) + " 0660 root " + user + " -\n";
    // What the service writes: month files ("MMYYYYtk.mdb", "MMYYYYtk.001" ...) with their SQLite
    // journals, the queue and the forward buffer with their journals; nothing for others.
    const QStringList serviceFiles = {QStringLiteral("[0-9][0-9][0-9][0-9][0-9][0-9]tk.*"),
                                      QLatin1String(kQueueFileName), QLatin1String(kQueueJournalName),
                                      QLatin1String(kBufferFileName), QLatin1String(kBufferJournalName)};
    for (const QString& name : serviceFiles)
        rules += "z " + inState(name) + " 0640 " + user + ' ' + user + " -\n";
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
