#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <sys/types.h>

// Runs the reading of an old database file in a process of its own, confined before it reads a
// byte: the file was written by an untrusted account, and the engine that parses it runs there,
// not in root's process.
namespace rufwerk::carry {

// The most the reading process may use. A file of the programs' tables within the 64 MiB the
// upgrade copies reads in a few seconds of CPU time and within 128 MiB of address space (about
// 60 MiB of it the program and its libraries, the rest a text of 60 MiB); a file made to cost more
// (a table text padded to 60 MiB takes some 300 MiB) is not carried.
struct ReaderLimits {
    int cpuSeconds = 20;
    qint64 memoryBytes = qint64(256) << 20; // address space, the program and its libraries included
    int wallSeconds = 60;

    // The limits, lowered (never raised) by RUFWERK_CARRY_DB_CPU_SECONDS and
    // RUFWERK_CARRY_DB_MEMORY_MIB where they hold a smaller positive number: the tests use them to
    // show a file that outruns the limits without making one of 64 MiB.
    [[nodiscard]] static ReaderLimits fromEnvironment();
};

// The account the reading process runs as: the kernel's overflow user and group, which own no file
// and exist on every system, a DPKG_ROOT installation's too (no name is looked up).
constexpr uid_t kReaderUid = 65534;
constexpr gid_t kReaderGid = 65534;

// How the reading process ended, with everything it wrote.
struct ReaderRun {
    enum class Kind {
        Exited,     // on its own: exitStatus
        OverLimits, // killed by a signal: its CPU time or memory ran out, or the wall clock did
        OverBytes,  // it wrote more than the bound: killed
        Failed,     // no process, or it could not be confined: error says why
    };
    Kind kind = Kind::Failed;
    int exitStatus = -1;
    QByteArray output;
    QString error;
};

// Forks. The child keeps everything the parent opened (the connection to the old file, opened but
// not yet read); before it runs read it sets the limits (and no core, no file writes, no new
// processes), drops every capability, the supplementary groups and root for kReaderUid and
// kReaderGid, and takes no new privileges from then on; it is not dumpable, so no process of that
// account can trace it. It gets nothing on standard input and output. read gets the write end of
// a pipe and returns the child's exit status; the child never returns into the caller's code. The
// parent collects at most maxBytes from the pipe within the wall-clock limit, killing the child
// when either runs out, and reaps it.
// With showReader the child first writes to standard error, on one line, the credentials and
// limits it reads from the kernel ("reader: Uid: ... Gid: ... CapEff: ... NoNewPrivs: ...");
// otherwise standard error is closed to it too.
[[nodiscard]] ReaderRun runConfined(const ReaderLimits& limits, qint64 maxBytes, bool showReader,
                                    const std::function<int(int)>& read);

// Writes every byte to fd, as far as it takes them (a pipe's reader may take them in pieces);
// false when it takes no more.
[[nodiscard]] bool writeAll(int fd, QByteArrayView bytes);

} // namespace rufwerk::carry
