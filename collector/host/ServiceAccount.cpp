#include "host/ServiceAccount.h"

#include "forward/BufferForwarding.h"
#include "records/QueueBackup.h"

#include <QStringList>

namespace rufwerk {
namespace {

// A path as one quoted field of a tmpfiles line; "%" starts a specifier there.
QByteArray field(QString path)
{
    path.replace(QLatin1Char('%'), QLatin1String("%%"));
    return '"' + path.toUtf8() + '"';
}

} // namespace

QByteArray serviceAccountRules()
{
    const QByteArray user = kServiceUser;
    return "u " + user + " - \"rufwerk call-record collector\" /nonexistent /usr/sbin/nologin\n" + //
           "m " + user + " dialout\n";
}

QByteArray programFolderRules(const QString& folder)
{
    const QByteArray user = kServiceUser;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QByteArray rules = "z " + field(folder) + " 2775 root " + user + " -\n";
    // Month files ("MMYYYYtk.mdb", "MMYYYYtk.001" ...) with their SQLite journals, the queue and
    // the forward buffer with their journals. The mode stays as it is: the service created them.
    const QStringList serviceFiles = {QStringLiteral("[0-9][0-9][0-9][0-9][0-9][0-9]tk.*"),
                                      QLatin1String(kQueueFileName), QLatin1String(kQueueJournalName),
                                      QLatin1String(kBufferFileName), QLatin1String(kBufferJournalName)};
    for (const QString& name : serviceFiles)
        rules += "z " + field(base + name) + " - " + user + ' ' + user + " -\n";
    // What the console writes: settings, its own files, the branch and carrier databases and the
    // language files it adds missing texts to.
    const QStringList consoleFiles = {QStringLiteral("rufwerk.ini"),  QStringLiteral("kalvora.ini"),
                                      QStringLiteral("stadat.mdb"),   QStringLiteral("Carrier1.mdb"),
                                      QStringLiteral("adm_engl.ini"), QStringLiteral("adm_holl.ini")};
    for (const QString& name : consoleFiles)
        rules += "z " + field(base + name) + " 0664 root " + user + " -\n";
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
