/*
 * Tests reading and writing single values in a sectioned settings file: how lookups match and
 * trim, how a write keeps every other line and the file's line ends, and how anything but a plain
 * file within the size limit is refused. Each slot gets its cases from the matching _data slot
 * through QFETCH and works in a fresh test::ProgramFolder. place() builds the kind of entry a case
 * names at the settings path. runFailing() then runs the reader or writer in a thread whose opens
 * or reads fail. A full disk is imitated with a file-size limit on the process.
 */
#include "AtomicFile.h"
#include "FailingSyscall.h"
#include "IniFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace rufwerk;

namespace {

// What stands where the settings file is read or written.
enum class Placed {
    Fifo,
    Folder,
    LinkToSettings,
    LinkToDevNull,
    CharDevice,
    // A plain file of exactly kMaxPlainFileSize bytes, the largest still read; OverSizeLimit is
    // one byte more.
    AtSizeLimit,
    OverSizeLimit,
    NoRightsToOpen, // every open fails with EACCES, as for a user outside the file's group
    FailingRead,    // every read fails with EIO, as on a failing disk
};

// Ten bytes, the smallest file that holds k=v in section A, so a file read in full gives the value
// "v" instead of the default "dflt".
const QByteArray kHead = "[A]\r\nk=v\r\n";

// The file's first lines, then NUL bytes up to size (a sparse file: no room on the disk).
bool writeSized(const QString& path, qint64 size)
{
    QFile file(path);
    // write must take all of kHead, and resize then pads with zeros up to size; a size of
    // kHead.size() leaves the file as kHead alone.
    return file.open(QIODevice::WriteOnly) && file.write(kHead) == kHead.size() && file.resize(size);
}

QByteArray sized(qint64 size)
{
    // The bytes writeSized leaves in the file, for comparison; sized(10) is kHead with no NULs,
    // since kHead is 10 bytes long.
    return kHead + QByteArray(size - kHead.size(), '\0');
}

// Puts it at path; a linked settings file goes into elsewhere. False when it cannot be made.
bool place(Placed what, const QString& path, const test::ProgramFolder& elsewhere)
{
    switch (what) {
    case Placed::Fifo:
        return test::placeNotPlainFile(path, test::NotPlainFile::Fifo);
    case Placed::Folder:
        return test::placeNotPlainFile(path, test::NotPlainFile::Folder);
    case Placed::LinkToSettings:
        // The link points at a valid settings file, so any refusal must come from the link itself
        // and not from what it points to.
        return elsewhere.write(QStringLiteral("secret.ini"), kHead) &&
               test::placeNotPlainFile(path, test::NotPlainFile::Link,
                                       elsewhere.file(QStringLiteral("secret.ini")));
    case Placed::LinkToDevNull:
        // Unlike LinkToSettings, the target reads as empty and never as a settings file.
        return test::placeNotPlainFile(path, test::NotPlainFile::Link, QStringLiteral("/dev/null"));
    case Placed::CharDevice:
        return test::placeNotPlainFile(path, test::NotPlainFile::CharDevice);
    case Placed::AtSizeLimit:
        return writeSized(path, kMaxPlainFileSize);
    case Placed::OverSizeLimit:
        return writeSized(path, kMaxPlainFileSize + 1);
    case Placed::NoRightsToOpen:
    // Both cases use a plain, readable file of kHead only; the failure comes from runFailing, not
    // from the file.
    case Placed::FailingRead:
        return writeSized(path, kHead.size());
    }
    // Reached only for a value outside the enumerators, since every enumerator returns above.
    return false;
}

// Runs work in a thread of its own whose opens or reads fail as the case says; false when the
// kernel refuses the filter.
bool runFailing(Placed what, const std::function<void()>& work)
{
    // Starts true, so for cases with no filter the work runs unfiltered and the call still
    // succeeds.
    bool filtered = true;
    // The filter is set inside the new thread, so only that thread's opens or reads fail and the
    // test thread keeps its own file access.
    std::thread thread([&] {
        if (what == Placed::NoRightsToOpen)
            filtered = test::failSyscallInThisThread(__NR_openat, EACCES);
        else if (what == Placed::FailingRead)
            filtered = test::failSyscallInThisThread(__NR_read, EIO);
        if (filtered)
            work();
    });
    // Joining before return makes filtered and everything the work wrote through its reference
    // captures visible to the caller.
    thread.join();
    return filtered;
}

} // namespace

// Needed before either enum can be a QTest column or a QFETCH type.
Q_DECLARE_METATYPE(Placed)
Q_DECLARE_METATYPE(ReadRefusal)

class TestIniFile final : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void missingFileGivesDefault();
    void whiteSpaceAroundKeysAndValues_data();
    void whiteSpaceAroundKeysAndValues();
    void writes_data();
    void writes();
    void nonAsciiBytesRoundTrip();
    void failedWriteKeepsOldFile();
    void fileNotReadGivesTheDefault_data();
    void fileNotReadGivesTheDefault();
    void writeOverAFileNotReadFailsAndKeepsIt_data();
    void writeOverAFileNotReadFailsAndKeepsIt();
    void valuesThatCannotBeStored_data();
    void valuesThatCannotBeStored();
};

void TestIniFile::reads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    // One file serves most rows: two sections, a key and value padded with blanks, an empty value,
    // and a key that exists only in MSSQL.
    const QByteArray file = "[Einstellungen]\r\ncom=49\r\n  PBX_IP  =  10.0.0.7  \r\nempty=\r\n"
                            "[MSSQL]\r\nsql_mode=2\r\n";
    QTest::newRow("exact names") << file << QByteArray("Einstellungen") << QByteArray("com")
                                 << QByteArray("49");
    QTest::newRow("section and key in other letter case")
        << file << QByteArray("einstellungen") << QByteArray("COM") << QByteArray("49");
    QTest::newRow("blanks around key and value are not part of them")
        << file << QByteArray("Einstellungen") << QByteArray("PBX_IP") << QByteArray("10.0.0.7");
    QTest::newRow("empty value is the empty text, not the default")
        << file << QByteArray("Einstellungen") << QByteArray("empty") << QByteArray("");
    QTest::newRow("missing key gives the default")
        << file << QByteArray("Einstellungen") << QByteArray("buffer") << QByteArray("dflt");
    QTest::newRow("missing section gives the default")
        << file << QByteArray("EinstellungenDB") << QByteArray("dbClear") << QByteArray("dflt");
    QTest::newRow("key of another section is not found")
        << file << QByteArray("Einstellungen") << QByteArray("sql_mode") << QByteArray("dflt");
    QTest::newRow("LF line ends") << QByteArray("[A]\ncom=1\n") << QByteArray("A") << QByteArray("com")
                                  << QByteArray("1");
    QTest::newRow("last line without line end")
        << QByteArray("[A]\r\ncom=7") << QByteArray("A") << QByteArray("com") << QByteArray("7");
    QTest::newRow("first of two equal keys wins")
        << QByteArray("[A]\r\nk=1\r\nk=2\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("1");
    QTest::newRow("value keeps its inner equals signs")
        << QByteArray("[A]\r\nk=a=b\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("a=b");
    // The reader keeps at most 1023 bytes of a value: 1024 'x' read back as 1023.
    QTest::newRow("1024-character value cut to 1023")
        << QByteArray("[A]\r\nk=" + QByteArray(1024, 'x') + "\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray(1023, 'x');
    // The explicit length 14 keeps the NUL and "cd\r\n"; built from the pointer alone the array
    // would end at the NUL.
    QTest::newRow("value ends at a NUL byte")
        << QByteArray("[A]\r\nk=ab\0cd\r\n", 14) << QByteArray("A") << QByteArray("k") << QByteArray("ab");
    // A line of control bytes and a line with an empty key must not stop the search for [A].
    QTest::newRow("junk lines are passed over") << QByteArray("\x01\x02garbage\r\n=x\r\n[A]\r\nk=v\r\n")
                                                << QByteArray("A") << QByteArray("k") << QByteArray("v");
}

void TestIniFile::reads()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    test::ProgramFolder folder;
    QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), content));
    // The default "dflt" tells a missing key apart from an empty value, which reads as "".
    QCOMPARE(ReadIniValue(folder.file(QStringLiteral("rufwerk.ini")), section, key, "dflt"), expected);
}

void TestIniFile::missingFileGivesDefault()
{
    test::ProgramFolder folder;
    QCOMPARE(ReadIniValue(folder.file(QStringLiteral("none.ini")), "A", "k", "60"), QByteArray("60"));
}

// The Windows profile functions skip exactly these bytes around keys and values: 0x09 to 0x0D (tab,
// LF, VT, FF, CR), 0x1A (SUB, the DOS end-of-file mark) and 0x20 (space). Every other byte, the
// no-break space and the other control codes included, is part of the key or value.
void TestIniFile::whiteSpaceAroundKeysAndValues_data()
{
    QTest::addColumn<QByteArray>("around");
    QTest::addColumn<bool>("skipped");

    QTest::newRow("space") << QByteArray(" ") << true;
    QTest::newRow("tab") << QByteArray("\t") << true;
    QTest::newRow("vertical tab") << QByteArray("\v") << true;
    QTest::newRow("form feed") << QByteArray("\f") << true;
    QTest::newRow("carriage return") << QByteArray("\r") << true;
    QTest::newRow("SUB, the end-of-file mark") << QByteArray("\x1a") << true;
    QTest::newRow("mixed run") << QByteArray(" \t\x1a\f ") << true;
    // Control codes outside 0x09 to 0x0D and 0x1A are ordinary bytes.
    QTest::newRow("backspace stays") << QByteArray("\b") << false;
    QTest::newRow("shift out stays") << QByteArray("\x0e") << false;
    QTest::newRow("escape stays") << QByteArray("\x1b") << false;
    QTest::newRow("unit separator stays") << QByteArray("\x1f") << false;
    QTest::newRow("DEL stays") << QByteArray("\x7f") << false;
    QTest::newRow("no-break space stays") << QByteArray("\xa0") << false;
}

void TestIniFile::whiteSpaceAroundKeysAndValues()
{
    QFETCH(QByteArray, around);
    QFETCH(bool, skipped);
    // With a space this is "[A]\r\n key = v a l \r\nk= v \r\n": the byte pads both the key and the
    // value on each line.
    const QByteArray content = "[A]\r\n" + around + "key" + around + "=" + around + "v a l" + around +
                               "\r\nk=" + around + "v" + around + "\r\n";
    // The value with the byte around it, and the key found by its bare name only when the byte is
    // white space.
    QCOMPARE(lookupIniValue(content, "A", "k", "dflt"), skipped ? QByteArray("v") : around + "v" + around);
    // A bare-name lookup finds the padded key only when the padding is trimmed; otherwise the
    // stored key is " key " in full and no match gives the default.
    QCOMPARE(lookupIniValue(content, "A", "key", "dflt"), skipped ? QByteArray("v a l") : QByteArray("dflt"));
    // When the byte is not white space, the padded name matches the stored padded key exactly, and
    // the value keeps its padding.
    QCOMPARE(lookupIniValue(content, "A", around + "key" + around, "dflt"),
             skipped ? QByteArray("v a l") : around + "v a l" + around);
}

void TestIniFile::writes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("missing file is created with the section")
        << QByteArray() << QByteArray("Einstellungen") << QByteArray("PBX_IP") << QByteArray("10.0.0.7")
        << QByteArray("[Einstellungen]\r\nPBX_IP=10.0.0.7\r\n");
    // Section and key match in another letter case, and the rewritten line takes the caller's
    // spelling "K"; the comment line and [B]'s k stay untouched.
    QTest::newRow("value replaced in place, other lines keep their order")
        << QByteArray("; note\r\n[A]\r\nx=1\r\nk=old\r\ny=2\r\n[B]\r\nk=b\r\n") << QByteArray("a")
        << QByteArray("K") << QByteArray("new")
        << QByteArray("; note\r\n[A]\r\nx=1\r\nK=new\r\ny=2\r\n[B]\r\nk=b\r\n");
    // The new key goes after the section's last key and before the blank line that separates the
    // sections.
    QTest::newRow("missing key added at the end of its section")
        << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\nk=b\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("v") << QByteArray("[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\nk=b\r\n");
    QTest::newRow("missing section appended")
        << QByteArray("[A]\r\nx=1\r\n") << QByteArray("MSSQL") << QByteArray("sql_mode") << QByteArray("2")
        << QByteArray("[A]\r\nx=1\r\n[MSSQL]\r\nsql_mode=2\r\n");
    // An existing file's LF line ends are kept; only new files get CRLF.
    QTest::newRow("LF file stays LF") << QByteArray("[A]\nx=1\n") << QByteArray("A") << QByteArray("x")
                                      << QByteArray("2") << QByteArray("[A]\nx=2\n");
}

void TestIniFile::writes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    test::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("rufwerk.ini"));
    // An empty "before" stands for no file at all, which the first row needs.
    if (!before.isEmpty())
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), before));
    QVERIFY(WriteIniValue(path, section, key, value));
    QCOMPARE(folder.read(QStringLiteral("rufwerk.ini")), after);
    // Reading back through ReadIniValue checks that the written bytes parse as the value just
    // stored.
    QCOMPARE(ReadIniValue(path, section, key, "dflt"), value);
}

void TestIniFile::nonAsciiBytesRoundTrip()
{
    test::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("adm_german.ini"));
    QByteArray bytes;
    // From 0x21 up, so no blank or control byte is trimmed: 223 bytes minus the four skipped ones
    // leaves 219.
    for (int c = 0x21; c <= 0xFF; ++c)
        if (c != '=' && c != '[' && c != '"' && c != '\'')
            bytes.append(static_cast<char>(c));
    // The literal is split because 'e' is a hex digit: "\xdfe" would be read as one escape, not ß
    // followed by e.
    QVERIFY(WriteIniValue(path, "Sprache",
                          "Stra\xdf"
                          "e",
                          bytes));
    QCOMPARE(ReadIniValue(path, "Sprache",
                          "Stra\xdf"
                          "e",
                          "dflt"),
             bytes);
}

void TestIniFile::failedWriteKeepsOldFile()
{
    test::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("rufwerk.ini"));
    QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), "[A]\r\nk=old\r\n"));
    // A file-size limit makes the write run out of room half-way, as a full disk would.
    struct rlimit saved {};
    // The old limit is saved so it can be put back right after the write.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ keeps the process alive when the write goes past the limit; the write then
    // fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 bytes takes the 12-byte old file but not the 4096-byte value, so the write fails part-way
    // through.
    small.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = IniFile(path).write("A", "k", QByteArray(4096, 'n'), &error);
    // Restored before any check, because a failed QVERIFY returns at once and would leave the
    // limit on for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(folder.read(QStringLiteral("rufwerk.ini")), QByteArray("[A]\r\nk=old\r\n"));
    // Only the settings file is listed, so no partly written copy is left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("rufwerk.ini")});
}

// Nothing but a plain file within the size limit is read, and nothing waits: a FIFO nobody writes
// to would keep a blocking open waiting for ever (the test's time-out shows it). The value is the
// default, and the refusal says why.
void TestIniFile::fileNotReadGivesTheDefault_data()
{
    QTest::addColumn<Placed>("what");
    QTest::addColumn<ReadRefusal>("refusal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO nobody writes to")
        << Placed::Fifo << ReadRefusal::NotPlainFile << QStringLiteral("is a FIFO, not a plain file");
    QTest::newRow("folder") << Placed::Folder << ReadRefusal::NotPlainFile
                            << QStringLiteral("is a folder, not a plain file");
    QTest::newRow("link to a settings file elsewhere")
        << Placed::LinkToSettings << ReadRefusal::SymbolicLink << QStringLiteral("is a symbolic link");
    QTest::newRow("link to /dev/null")
        << Placed::LinkToDevNull << ReadRefusal::SymbolicLink << QStringLiteral("is a symbolic link");
    QTest::newRow("character device node (as /dev/null)")
        << Placed::CharDevice << ReadRefusal::NotPlainFile
        << QStringLiteral("is a character device, not a plain file");
    // The expected text states the limit as 64 MiB.
    QTest::newRow("one byte over the size limit")
        << Placed::OverSizeLimit << ReadRefusal::TooLarge << QStringLiteral("is larger than 64 MiB");
    QTest::newRow("no rights to open it")
        << Placed::NoRightsToOpen << ReadRefusal::Unreadable
        << QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(EACCES));
    QTest::newRow("a read fails") << Placed::FailingRead << ReadRefusal::Unreadable
                                  << QStringLiteral("cannot be read: ") +
                                         QString::fromLocal8Bit(std::strerror(EIO));
    // The limit itself is allowed: a file of exactly kMaxPlainFileSize bytes is read in full.
    QTest::newRow("exactly the size limit is read") << Placed::AtSizeLimit << ReadRefusal::None << QString();
}

void TestIniFile::fileNotReadGivesTheDefault()
{
    QFETCH(Placed, what);
    QFETCH(ReadRefusal, refusal);
    QFETCH(QString, reason);
    test::ProgramFolder folder;
    test::ProgramFolder elsewhere;
    const QString path = folder.file(QStringLiteral("rufwerk.ini"));
    const bool placed = place(what, path, elsewhere);
    // Making a device node needs root, so without it the case is skipped instead of failed.
    if (!placed && what == Placed::CharDevice && ::geteuid() != 0)
        QSKIP("only root makes a device node");
    QVERIFY(placed);

    QByteArray value;
    PlainFileContent content;
    // Both calls run in the filtered thread, so the injected failure hits the high-level read and
    // the low-level one alike.
    QVERIFY(runFailing(what, [&] {
        value = ReadIniValue(path, "A", "k", "dflt");
        content = readPlainFile(path);
    }));
    // A file that is read yields kHead's "v"; every refusal falls back to the default.
    QCOMPARE(value, refusal == ReadRefusal::None ? QByteArray("v") : QByteArray("dflt"));
    QCOMPARE(content.refusal, refusal);
    if (refusal == ReadRefusal::None) {
        // The whole file is returned, NUL padding included.
        QCOMPARE(content.bytes, sized(kMaxPlainFileSize));
        QVERIFY(content.reason.isEmpty());
        return;
    }
    QVERIFY(content.refused());
    QVERIFY(content.bytes.isEmpty());
    // The reason names the path first, followed by a space and the cause.
    QVERIFY2(content.reason.startsWith(path + QLatin1Char(' ')) && content.reason.contains(reason),
             qPrintable(content.reason));
}

// Only a missing file may start empty: a file that cannot be read is not replaced by one holding
// the written key alone, losing every other setting. It stays byte for byte, and nothing is left
// beside it.
void TestIniFile::writeOverAFileNotReadFailsAndKeepsIt_data()
{
    QTest::addColumn<Placed>("what");
    QTest::newRow("over the size limit") << Placed::OverSizeLimit;
    QTest::newRow("no rights to open it") << Placed::NoRightsToOpen;
    QTest::newRow("a read fails") << Placed::FailingRead;
    QTest::newRow("FIFO nobody writes to") << Placed::Fifo;
}

void TestIniFile::writeOverAFileNotReadFailsAndKeepsIt()
{
    QFETCH(Placed, what);
    test::ProgramFolder folder;
    test::ProgramFolder elsewhere;
    const QString path = folder.file(QStringLiteral("rufwerk.ini"));
    QVERIFY(place(what, path, elsewhere));
    // The owner is recorded so a file swapped for a new one by the write would show up as a
    // change.
    const test::Owner before = test::ownerOf(path);

    bool written = true;
    QString error;
    QVERIFY(runFailing(what, [&] { written = IniFile(path).write("A", "k", "new", &error); }));
    QVERIFY(!written);
    QVERIFY2(error.startsWith(path + QLatin1Char(' ')), qPrintable(error));
    QCOMPARE(test::ownerOf(path), before);
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    // A FIFO must still be a FIFO, not replaced by a plain file; its bytes are not compared, since
    // reading it would block.
    if (what == Placed::Fifo) {
        QVERIFY(S_ISFIFO(st.st_mode));
    } else {
        QVERIFY(S_ISREG(st.st_mode));
        // The over-limit file keeps its one extra byte; the other cases keep the bare kHead.
        const qint64 size = what == Placed::OverSizeLimit ? kMaxPlainFileSize + 1 : kHead.size();
        QCOMPARE(folder.read(QStringLiteral("rufwerk.ini")), sized(size));
    }
    // Hidden and system entries are listed too, so a leftover temporary file or FIFO of any kind
    // would fail the comparison.
    QCOMPARE(
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("rufwerk.ini")});
}

// The slots defined below are declared in the class above, so their definitions may follow main
// and the moc include.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"

void TestIniFile::valuesThatCannotBeStored_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("readsBack");
    QTest::newRow("plain text") << QByteArray("a=b;c") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("bytes above 127") << QByteArray("\xe4\xff\x80") << true;
    QTest::newRow("NUL inside") << QByteArray("ab\0cd", 5) << false;
    QTest::newRow("CR inside (a line end to other readers)") << QByteArray("ab\rcd") << false;
    QTest::newRow("LF inside") << QByteArray("ab\ncd") << false;
    QTest::newRow("blank at the end") << QByteArray("abc ") << false;
    QTest::newRow("tab at the start") << QByteArray("\tabc") << false;
    QTest::newRow("SUB at the end") << QByteArray("abc\x1a") << false;
    // Only bytes at the ends are trimmed, so a tab and SUB between other bytes are stored as they
    // are.
    QTest::newRow("tab and SUB inside") << QByteArray("a\tb\x1a c") << true;
    // The no-break space is not one of the trimmed bytes, so it survives at the end.
    QTest::newRow("no-break space at the end") << QByteArray("abc\xa0") << true;
    QTest::newRow("quotes around") << QByteArray("\"abc\"") << false;
    // One byte over the 1023 a read returns, so it cannot come back whole.
    QTest::newRow("1024 bytes") << QByteArray(1024, 'x') << false;
}

// A value accepted by iniValueReadsBack is checked against a real write and read.
void TestIniFile::valuesThatCannotBeStored()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, readsBack);
    // Values predicted not to read back are only checked against the prediction; nothing is
    // written for them.
    QCOMPARE(iniValueReadsBack(value), readsBack);
    if (!readsBack)
        return;
    test::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("v.ini"));
    QVERIFY(WriteIniValue(path, "s", "k", value));
    // "\r" is the default because it cannot read back itself, so a returned default can never
    // equal a stored value.
    QCOMPARE(ReadIniValue(path, "s", "k", "\r"), value);
}
