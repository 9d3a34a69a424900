/*
 * Writes a shell script into a temporary folder and points RUFWERK_SYSTEMCTL at it for the
 * object's lifetime. The script appends each call's arguments to calls.log, writes its own process
 * id to last.pid, and answers according to the word stored in the file mode. The constructor saves
 * the variable's earlier value, and the destructor puts that value back or unsets the variable.
 * setMode rewrites the mode file and can aim the variable at a file that does not exist. calls,
 * verbs and lastPid read back what the script left behind.
 */
#include "FakeSystemctl.h"

#include <QFile>

namespace rufwerk::test {
namespace {

// The verb is the last of show, start and stop among the arguments. The mode file is read on every
// call, so setMode takes effect without rewriting the script, and an unknown mode falls through to
// exit 99. The hanging modes use exec, so the sleeping process keeps the id stored in last.pid.
const QByteArray kScript = R"(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls.log"
echo $$ > "$dir/last.pid"
mode=$(cat "$dir/mode")
verb=
for a in "$@"; do case "$a" in show|start|stop) verb=$a;; esac; done
case "$mode" in
installed) [ "$verb" = show ] && echo loaded; exit 0;;
not-installed) [ "$verb" = show ] && echo not-found; exit 0;;
refuses) [ "$verb" = show ] && { echo loaded; exit 0; }
         echo "Failed to $verb rufwerk-tk.service: Interactive authentication required." >&2
         echo "See system logs and 'systemctl status rufwerk-tk.service' for details." >&2; exit 1;;
refuses-start) [ "$verb" = show ] && echo loaded
               [ "$verb" = start ] && { echo "Job for rufwerk-tk.service failed because the control process exited with error code." >&2; exit 1; }
               exit 0;;
silent-failure) [ "$verb" = show ] && echo loaded; [ "$verb" = show ] && exit 0; exit 5;;
unreachable) echo "System has not been booted with systemd as init system (PID 1). Can't operate." >&2
             echo "Failed to connect to bus: Host is down" >&2; exit 1;;
garbage) echo '#%&* 0x1f no such answer'; exit 0;;
hangs) exec sleep 120;;
hangs-after-show) [ "$verb" = show ] && { echo loaded; exit 0; }
                  exec sleep 120;;
hangs-on-stop) [ "$verb" = stop ] && exec sleep 120
               [ "$verb" = show ] && echo loaded; exit 0;;
esac
exit 99
)";

} // namespace

FakeSystemctl::FakeSystemctl(const QString& mode)
    : m_old(qgetenv("RUFWERK_SYSTEMCTL")), m_hadOld(qEnvironmentVariableIsSet("RUFWERK_SYSTEMCTL"))
{
    QFile script(path());
    if (script.open(QIODevice::WriteOnly))
        script.write(kScript);
    script.close();
    // Owner execute permission lets the script be run directly as a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setMode(mode);
}

FakeSystemctl::~FakeSystemctl()
{
    if (m_hadOld)
        qputenv("RUFWERK_SYSTEMCTL", m_old);
    else
        qunsetenv("RUFWERK_SYSTEMCTL");
}

void FakeSystemctl::setMode(const QString& mode)
{
    // For "missing" the mode file is still written, but the variable names "no-such-systemctl" in
    // the same folder, and that file is never created.
    const bool missing = mode == QLatin1String("missing");
    qputenv("RUFWERK_SYSTEMCTL",
            QFile::encodeName(missing ? m_dir.filePath(QStringLiteral("no-such-systemctl")) : path()));
    QFile file(m_dir.filePath(QStringLiteral("mode")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(mode.toUtf8() + '\n');
}

void FakeSystemctl::clearCalls()
{
    // After removal calls() returns an empty list until the next call, which recreates the log
    // through >>.
    QFile::remove(m_dir.filePath(QStringLiteral("calls.log")));
}

QStringList FakeSystemctl::calls() const
{
    QFile log(m_dir.filePath(QStringLiteral("calls.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the last newline.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qint64 FakeSystemctl::lastPid() const
{
    QFile file(m_dir.filePath(QStringLiteral("last.pid")));
    // Returns 0 when no call has run yet or the file cannot be read.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

QStringList FakeSystemctl::verbs() const
{
    QStringList out;
    for (const QString& call : calls()) {
        // Splits each logged line on spaces and keeps every show, start and stop word in order. A
        // line holding two of them yields two verbs.
        for (const QString& word : call.split(QLatin1Char(' '))) {
            if (word == QLatin1String("show") || word == QLatin1String("start") ||
                word == QLatin1String("stop"))
                out << word;
        }
    }
    return out;
}

} // namespace rufwerk::test
