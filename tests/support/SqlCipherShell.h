#pragma once

// Looks at encrypted database files the way a person would: through the project's query shell
// (rufwerk_dbshell, the programs' engine) and the database password. Header-only; shared by the database, pump, storage, system and fault tests.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTest>
#include <optional>

namespace rufwerk::test {

// The project's query shell; Debian's sqlcipher shell (the engine of the programs before, SQLCipher
// 3) shows that a file kept the format older installations read.
inline const QString kDbShell = QStringLiteral(RUFWERK_DBSHELL);
inline const QString kOldEngineShell = QStringLiteral("/usr/bin/sqlcipher");

// A query shell, started with -batch on a file: statements go to its standard input.
inline void startSqlCipherShell(QProcess& shell, const QString& file, const QString& program = kDbShell)
{
    shell.start(program, {QStringLiteral("-batch"), file});
}

struct ShellResult {
    bool ok = false;
    QByteArray output; // what the script printed, nothing of what the key statement printed
    QByteArray errors;
};

// Runs the script after "PRAGMA key". The key statement answers "ok": a marker printed between the
// two keeps that answer out of the output.
inline ShellResult runSqlCipher(const QString& file, const QByteArray& password, const QByteArray& script,
                                const QString& program = kDbShell)
{
    static const QByteArray marker = "--rufwerk-script-output--";
    QByteArray key = password;
    key.replace('\'', "''");
    QProcess shell;
    startSqlCipherShell(shell, file, program);
    ShellResult result;
    if (!shell.waitForStarted(10000))
        return result;
    shell.write("PRAGMA key='" + key + "';\n.print " + marker + "\n" + script + "\n.quit\n");
    shell.closeWriteChannel();
    if (!shell.waitForFinished(30000))
        return result;
    const QByteArray output = shell.readAllStandardOutput();
    const qsizetype start = output.indexOf(marker + '\n');
    result.output = start < 0 ? QByteArray() : output.mid(start + marker.size() + 1);
    result.errors = shell.readAllStandardError();
    result.ok = start >= 0 && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0 &&
                result.errors.isEmpty();
    return result;
}

// A month-file template: table tk with daten1 to daten8, all text, no rows.
inline bool createMonthFileTemplate(const QString& file, const QByteArray& password)
{
    return runSqlCipher(file, password,
                        "create table tk (daten1 text, daten2 text, daten3 text, daten4 text,"
                        " daten5 text, daten6 text, daten7 text, daten8 text);")
        .ok;
}

// The rows of table tk in insertion order, each as its eight fields; nothing when the file does
// not open with the password.
inline std::optional<QList<QList<QByteArray>>> monthFileRows(const QString& file, const QByteArray& password)
{
    const ShellResult r = runSqlCipher(file, password,
                                       ".separator \"\\t\"\n"
                                       "select daten1, daten2, daten3, daten4, daten5, daten6, daten7, daten8"
                                       " from tk order by rowid;");
    if (!r.ok)
        return std::nullopt;
    QList<QList<QByteArray>> rows;
    for (const QByteArray& line : r.output.split('\n')) {
        if (line.isEmpty())
            continue;
        rows << line.split('\t');
    }
    return rows;
}

// Another connection to a database file that holds a lock until release() (or the end of the
// object), as another program writing the file would. Kind Write: the write lock of a begun write
// (BEGIN IMMEDIATE), so others still read but cannot write. Kind Exclusive: others can neither
// read nor write.
class SqlCipherLock final {
public:
    enum class Kind { Write, Exclusive };

    // True once the lock is held.
    [[nodiscard]] bool take(const QString& file, QByteArray password, Kind kind)
    {
        startSqlCipherShell(m_shell, file);
        if (!m_shell.waitForStarted(10000))
            return false;
        password.replace('\'', "''");
        const QByteArray begin = kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE";
        // The count reads the file with the key: a wrong key would fail here, not look locked.
        m_shell.write("PRAGMA key='" + password + "';\n" + begin +
                      ";\nSELECT 'locked ' || count(*) FROM sqlite_master;\n");
        QByteArray shown;
        return QTest::qWaitFor([&] { return (shown += m_shell.readAllStandardOutput()).contains("locked "); },
                               10000);
    }
    // Ends the transaction and the connection; true when the shell ended normally.
    bool release()
    {
        if (m_shell.state() == QProcess::NotRunning)
            return true;
        m_shell.write("ROLLBACK;\n.quit\n");
        m_shell.closeWriteChannel();
        if (m_shell.waitForFinished(10000))
            return m_shell.exitStatus() == QProcess::NormalExit;
        m_shell.kill();
        m_shell.waitForFinished(5000);
        return false;
    }
    ~SqlCipherLock() { release(); }

private:
    QProcess m_shell;
};

} // namespace rufwerk::test
