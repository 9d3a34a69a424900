// A small query shell for the database files of a program folder, on the programs' own engine:
// scripts/dbshell runs it, the tests read and lock files through it. It opens a file the way the
// programs do (the SQLCipher 3 format, no triggers, views or schema functions run), so it is also
// the safe way to take rows out of a file that was set aside for holding more than plain tables.
//
//   rufwerk_dbshell [-batch] [-init FILE] DATABASE [SQL ...]
//
// The key comes as a statement, PRAGMA key='...', from -init or standard input, never from the
// command line. Statements come from the SQL arguments or, without them, standard input, and run as
// soon as they are complete, so another program can hold a lock through this one. Rows print as
// list: fields joined by the separator ("|"), NULL as nothing. Of the shell's dot commands it knows
// .print TEXT, .separator TEXT, .output /dev/null (rows are not shown until .output), .system
// COMMAND and .quit. An error prints "Error: ..." on stderr; the exit status is
// 1 when any statement failed.

#include "SqlCipherRules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

class Shell final {
public:
    explicit Shell(sqlite3* db) : m_db(db) {}

    // Takes one line of input; false once .quit was read.
    bool feed(const std::string& line)
    {
        const bool between = m_pending.find_first_not_of(" \t\r\n") == std::string::npos;
        if (between && !line.empty() && line.front() == '.') {
            m_pending.clear();
            return command(line);
        }
        m_pending += line;
        m_pending += '\n';
        if (sqlite3_complete(m_pending.c_str())) {
            run(m_pending);
            m_pending.clear();
        }
        return true;
    }

    void finish()
    {
        if (m_pending.find_first_not_of(" \t\r\n") != std::string::npos)
            run(m_pending);
        m_pending.clear();
    }

    [[nodiscard]] bool failed() const { return m_failed; }

private:
    void error(const std::string& text)
    {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", text.c_str());
        m_failed = true;
    }

    // The argument of a dot command, with the shell's quotes and backslash escapes.
    static std::string argument(const std::string& line)
    {
        const std::size_t space = line.find_first_of(" \t");
        if (space == std::string::npos)
            return {};
        std::string text = line.substr(line.find_first_not_of(" \t", space));
        while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
            text = text.substr(1, text.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 == text.size()) {
                out += text[i];
                continue;
            }
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        }
        return out;
    }

    bool command(const std::string& line)
    {
        const std::string name = line.substr(0, line.find_first_of(" \t\r"));
        if (name == ".quit" || name == ".exit")
            return false;
        if (name == ".print")
            std::printf("%s\n", argument(line).c_str());
        else if (name == ".separator")
            m_separator = argument(line);
        else if (name == ".system")
            runCommand(line.substr(name.size()));
        else if (name == ".output" && (argument(line).empty() || argument(line) == "/dev/null"))
            m_quiet = !argument(line).empty();
        else
            error("unknown command: " + name);
        std::fflush(stdout);
        return true;
    }

    // The shell's escape to a command, as the ordinary SQLite shell has it: the tests copy a file
    // beside the database while this connection holds it open.
    void runCommand(const std::string& command)
    {
        std::fflush(stdout);
        if (std::system(command.c_str()) != 0)
            error("command failed:" + command);
    }

    void run(const std::string& sql)
    {
        const char* rest = sql.c_str();
        while (rest && *rest) {
            sqlite3_stmt* stmt = nullptr;
            const char* tail = nullptr;
            if (sqlite3_prepare_v2(m_db, rest, -1, &stmt, &tail) != SQLITE_OK) {
                error(sqlite3_errmsg(m_db));
                return;
            }
            rest = tail;
            if (!stmt)
                continue; // blanks or a comment
            int rc = SQLITE_ROW;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                if (m_quiet)
                    continue;
                const int columns = sqlite3_column_count(stmt);
                for (int c = 0; c < columns; ++c) {
                    if (c > 0)
                        std::fputs(m_separator.c_str(), stdout);
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    if (text)
                        std::fwrite(text, 1, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)), stdout);
                }
                std::fputc('\n', stdout);
            }
            if (rc != SQLITE_DONE)
                error(sqlite3_errmsg(m_db));
            sqlite3_finalize(stmt);
            std::fflush(stdout);
        }
    }

    sqlite3* m_db;
    std::string m_pending;
    std::string m_separator = "|";
    bool m_failed = false;
    bool m_quiet = false;
};

// Feeds every line of the stream; false once .quit was read.
bool feedAll(Shell& shell, std::FILE* in)
{
    std::string line;
    int c = 0;
    while ((c = std::fgetc(in)) != EOF) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!shell.feed(line))
            return false;
        line.clear();
    }
    return line.empty() || shell.feed(line);
}

} // namespace

int main(int argc, char* argv[])
{
    const char* init = nullptr;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-batch") == 0)
            continue;
        if (std::strcmp(argv[i], "-init") == 0 && i + 1 < argc) {
            init = argv[++i];
            continue;
        }
        std::fprintf(stderr, "rufwerk_dbshell: unknown option %s\n", argv[i]);
        return 2;
    }
    if (i >= argc) {
        std::fputs("usage: rufwerk_dbshell [-batch] [-init FILE] DATABASE [SQL ...]\n", stderr);
        return 2;
    }
    const char* file = argv[i++];

    // Before the key: every codec made in this process takes the stored format, whatever key
    // statement follows.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        !rufwerk::runNoSchemaCode(db) ||
        !rufwerk::useStoredFileFormatForLaterKeys(db)) {
        std::fprintf(stderr, "rufwerk_dbshell: cannot open %s: %s\n", file, db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close_v2(db);
        return 1;
    }
    Shell shell(db);
    bool going = true;
    if (init) {
        std::FILE* in = std::fopen(init, "r");
        if (!in) {
            std::fprintf(stderr, "rufwerk_dbshell: cannot read %s\n", init);
            sqlite3_close_v2(db);
            return 1;
        }
        going = feedAll(shell, in);
        std::fclose(in);
        shell.finish();
    }
    if (going && i < argc) {
        for (; going && i < argc; ++i)
            going = shell.feed(argv[i]);
    } else if (going) {
        feedAll(shell, stdin);
    }
    shell.finish();
    const bool failed = shell.failed();
    sqlite3_close_v2(db);
    return failed ? 1 : 0;
}
