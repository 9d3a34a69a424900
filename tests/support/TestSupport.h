#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace rufwerk::test {

// A temporary program folder, removed with the object.
class ProgramFolder final {
public:
    ProgramFolder();
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes bytes to a file of the folder; returns false when that fails.
    bool write(const QString& name, const QByteArray& bytes) const;
    [[nodiscard]] QByteArray read(const QString& name) const;
    // Copies an installed file ("stadat.mdb", "Carrier1.mdb", "mdb.bin") from build/bin.
    bool copyInstalled(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

// Where the built programs and installed files are (build/bin).
[[nodiscard]] QString binDir();

// Whether the process still holds its end of the loopback connection from clientPort to
// servicePort (127.0.0.1 on both ends). A socket closed with unsent data lingers in the kernel
// without an owner, so the client's side alone cannot tell; the kernel's table and the process's
// open files can. A program has seen a client go once this is false.
[[nodiscard]] bool processHoldsConnection(qint64 pid, quint16 servicePort, quint16 clientPort);

// Whether the process holds a socket listening on the TCP port (any address), so a test talks to
// its own process and not to another one on the same fixed port.
[[nodiscard]] bool processListensOn(qint64 pid, quint16 port);

// A field of /proc/<pid>/status given in KiB ("VmRSS:", "VmHWM:"), nothing when unreadable.
[[nodiscard]] std::optional<qint64> statusKiB(qint64 pid, const char* field);

// Whether the process has a handler for the signal, from its SigCgt mask.
[[nodiscard]] bool catchesSignal(qint64 pid, int number);

// A local date and time, for manual clocks.
[[nodiscard]] QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The arguments of setpriv that run program with args as the user nobody (root ignores file
// permissions, so a test of them runs the program so); nothing when this system has no nobody.
[[nodiscard]] std::optional<QStringList> setprivAsNobody(const QString& program,
                                                         const QStringList& args = {});

// A run may cross midnight or a month end, so tests compare nothing against today's date: the
// date stamps that the records carry ("dd.MM.yy" before the "*") say which days they came on.

// The day of the date stamp a record line or record message text starts with; nothing when it
// starts with no date stamp.
[[nodiscard]] std::optional<QDate> stampDate(const QByteArray& stampedText);

// The months named by the date stamps of the record messages in the monitor text, and the month
// of the day the check runs (a record stamped before midnight may be stored after it), oldest first.
[[nodiscard]] QList<QDate> recordMonths(const QByteArray& monitorText);

// Owner, group and permission bits of a path itself (a link is not followed); uid and gid ~0 when
// the path is missing.
struct Owner {
    uint uid = 0;
    uint gid = 0;
    uint mode = 0;
    bool operator==(const Owner&) const = default;
};
[[nodiscard]] Owner ownerOf(const QString& path);
// How QCOMPARE prints an Owner.
char* toString(const Owner& owner);

// Something other than a plain file where a program reads one (its settings file, say).
enum class NotPlainFile { Fifo, Folder, Link, CharDevice };
// Puts it at path: a FIFO nobody writes to, an empty folder, a symbolic link to linkTarget, or a
// character device node like /dev/null (only root may make one). False when it cannot be made.
bool placeNotPlainFile(const QString& path, NotPlainFile kind, const QString& linkTarget = {});
// The _data() rows of a test of what stands in place of a settings file: column "placed" (a
// NotPlainFile as int) and column "why", the end of the refusal that follows the file's path. One
// table for both programs, which share the reader and its words.
void addNotPlainFileRows();

// Everything below a folder, the folder included, that is not root's alone, one line each: another
// owner or group; a set-ID or sticky bit, or group or others' write (links aside, whose own bits
// mean nothing); an access list. Paths longer than PATH_MAX are seen too. Empty when all is root's
// alone.
[[nodiscard]] QString notRootsAlone(const QString& folder);

} // namespace rufwerk::test
