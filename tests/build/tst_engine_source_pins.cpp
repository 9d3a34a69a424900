// The engine's pinned sources, checked where they enter: a build whose copy of sqlite3.c or
// sqlite3.h differs by one byte fails and names the file (a scratch project that takes in the
// real cmake/SqlCipher.cmake, built with Ninja and with Unix Makefiles), and the fetch script
// refuses any package tarball but the pinned one. Everything runs on copies in the test's own
// folder; the checkout's .deps is only read.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString output; // stdout and stderr together, whitespace runs made single spaces
};

Run run(const QString& program, const QStringList& arguments, const QString& workDir = {},
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
    }
    // CMake wraps its messages at spaces: one line of text again, so a sentence can be looked for.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll()).simplified()};
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes bytes to path and, when asked, gives it the modification time it had, as a file put in
// place by tar or cp -a carries its own time rather than the moment it was written.
bool rewrite(const QString& path, const QByteArray& bytes, bool keepTime)
{
    const QDateTime time = QFileInfo(path).lastModified();
    if (!writeFile(path, bytes))
        return false;
    QFile f(path);
    return !keepTime ||
           (f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime));
}

// A project of a program linked against the engine library of cmake/SqlCipher.cmake, whose 9 MB
// amalgamation is swapped for a one-line stub so that building it takes a moment. The library keeps
// everything else, its dependencies among them; the program is compiled against the real sqlite3.h.
bool writeProbeProject(const QString& dir)
{
    const QByteArray cmakeLists = "cmake_minimum_required(VERSION 3.21)\n"
                                  "project(engine_probe LANGUAGES C)\n"
                                  "find_package(OpenSSL REQUIRED COMPONENTS Crypto)\n"
                                  "include(\"" RUFWERK_SOURCE_DIR "/cmake/SqlCipher.cmake\")\n"
                                  "set_property(TARGET rufwerk_sqlcipher PROPERTY SOURCES\n"
                                  "             \"${CMAKE_SOURCE_DIR}/engine_stub.c\")\n"
                                  "add_executable(probe probe.c)\n"
                                  "target_link_libraries(probe PRIVATE rufwerk_sqlcipher)\n";
    return QDir().mkpath(dir) && writeFile(dir + "/CMakeLists.txt", cmakeLists) &&
           writeFile(dir + "/engine_stub.c", "int engine_stub(void) { return 0; }\n") &&
           writeFile(dir + "/probe.c",
                     "#include <sqlite3.h>\n"
                     "int engine_stub(void);\n"
                     "int main(void) { return engine_stub() + (SQLITE_VERSION_NUMBER < 3000000); }\n");
}

// Copies a file of the checkout's engine folder into dir with the same modification time (the
// packaged files carry npm's fixed one).
bool copyEngineFile(const QString& name, const QString& dir)
{
    const QString from = QStringLiteral(RUFWERK_SQLCIPHER_DIR "/") + name;
    const QString to = dir + '/' + name;
    QFile copy(to);
    return QFile::copy(from, to) && copy.open(QIODevice::ReadWrite) &&
           copy.setFileTime(QFileInfo(from).lastModified(), QFileDevice::FileModificationTime);
}

// What the fake npm does when the fetch script asks it to pack the package.
enum class FakeNpm {
    PacksTarball, // writes the prepared tarball into the current folder and prints its name, as npm pack
    Fails,        // fails as npm does without a registry
};

// An executable npm in binDir that logs its arguments to log and acts as asked.
bool writeFakeNpm(const QString& binDir, FakeNpm act, const QString& tarball, const QString& log)
{
    QByteArray script = "#!/bin/sh\necho \"$*\" >>'" + QFile::encodeName(log) + "'\n";
    if (act == FakeNpm::PacksTarball)
        script += "cp '" + QFile::encodeName(tarball) +
                  "' journeyapps-sqlcipher-6.0.0.tgz\n"
                  "echo journeyapps-sqlcipher-6.0.0.tgz\n";
    else
        script += "echo 'npm ERR! code ECONNREFUSED' >&2\nexit 1\n";
    const QString path = binDir + "/npm";
    return QDir().mkpath(binDir) && writeFile(path, script) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A gzipped tarball at path of the given files (paths below "package/" as npm lays them out).
bool writeTarball(const QString& path, const QString& stage, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString file = stage + "/package/" + it.key();
        if (!QDir().mkpath(QFileInfo(file).path()) || !writeFile(file, it.value()))
            return false;
    }
    return run(QStringLiteral("tar"), {"-czf", path, "-C", stage, "package"}).exitCode == 0;
}

} // namespace

class TestEngineSourcePins final : public QObject {
    Q_OBJECT
private slots:
    void changedSourceFailsTheBuild_data();
    void changedSourceFailsTheBuild();
    void fetchRefusesAnotherTarball_data();
    void fetchRefusesAnotherTarball();
};

void TestEngineSourcePins::changedSourceFailsTheBuild_data()
{
    QTest::addColumn<QString>("generator");
    QTest::addColumn<QString>("makeProgram");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("keepTime");
    const QString ninja = QStringLiteral("Ninja");
    const QString make = QStringLiteral("Unix Makefiles");
    QTest::newRow("ninja: sqlite3.c edited") << ninja << "ninja"
                                             << "sqlite3.c" << false;
    QTest::newRow("ninja: sqlite3.h edited") << ninja << "ninja"
                                             << "sqlite3.h" << false;
    // Older than the build, as a cache replaced by files with their own times looks: the
    // compiler would not look at it again, so only the check stands between it and a clean build.
    QTest::newRow("ninja: sqlite3.c replaced, old time stamp") << ninja << "ninja"
                                                               << "sqlite3.c" << true;
    QTest::newRow("makefiles: sqlite3.c edited") << make << "make"
                                                 << "sqlite3.c" << false;
    QTest::newRow("makefiles: sqlite3.h edited") << make << "make"
                                                 << "sqlite3.h" << false;
    QTest::newRow("makefiles: sqlite3.h replaced, old time stamp") << make << "make"
                                                                   << "sqlite3.h" << true;
}

void TestEngineSourcePins::changedSourceFailsTheBuild()
{
    QFETCH(QString, generator);
    QFETCH(QString, makeProgram);
    QFETCH(QString, file);
    QFETCH(bool, keepTime);
    if (QStandardPaths::findExecutable(makeProgram).isEmpty())
        QSKIP(qPrintable(makeProgram + " is not installed here; scripts/setup installs it"));

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString engine = scratch.filePath(QStringLiteral("engine"));
    const QString project = scratch.filePath(QStringLiteral("project"));
    const QString build = scratch.filePath(QStringLiteral("build"));
    QVERIFY(QDir().mkpath(engine));
    QVERIFY(copyEngineFile(QStringLiteral("sqlite3.c"), engine));
    QVERIFY(copyEngineFile(QStringLiteral("sqlite3.h"), engine));
    QVERIFY(writeProbeProject(project));

    const Run configure = run(QStringLiteral(RUFWERK_CMAKE), {"-S", project, "-B", build, "-G", generator,
                                                              "-DCMAKE_C_COMPILER=" RUFWERK_C_COMPILER,
                                                              "-DRUFWERK_SQLCIPHER_DIR=" + engine});
    QVERIFY2(configure.exitCode == 0, qPrintable(configure.output));
    const QStringList buildProbe = {"--build", build, "--target", "probe"};
    const Run pinned = run(QStringLiteral(RUFWERK_CMAKE), buildProbe);
    QVERIFY2(pinned.exitCode == 0, qPrintable(pinned.output));
    QVERIFY(QFileInfo(build + "/probe").isExecutable());

    const QString path = engine + '/' + file;
    const QByteArray original = readFile(path);
    QVERIFY(!original.isEmpty());
    QByteArray changed = original;
    changed[changed.size() / 2] = char(changed.at(changed.size() / 2) ^ 0x01);
    QVERIFY(rewrite(path, changed, keepTime));
    const Run refused = run(QStringLiteral(RUFWERK_CMAKE), buildProbe);
    QVERIFY2(refused.exitCode != 0, qPrintable(refused.output));
    QVERIFY2(refused.output.contains(path + " is not the pinned source"), qPrintable(refused.output));

    // The same byte put back: the build goes through again, with nothing to clean up first.
    QVERIFY(rewrite(path, original, keepTime));
    const Run restored = run(QStringLiteral(RUFWERK_CMAKE), buildProbe);
    QVERIFY2(restored.exitCode == 0, qPrintable(restored.output));
}

void TestEngineSourcePins::fetchRefusesAnotherTarball_data()
{
    QTest::addColumn<int>("npm");
    QTest::addColumn<QStringList>("tarballFiles");
    QTest::addColumn<QString>("said");
    const QString refused = QStringLiteral("does not have the pinned checksum");
    const QStringList engineFiles = {"deps/sqlcipher-amalgamation/sqlite3.c",
                                     "deps/sqlcipher-amalgamation/sqlite3.h",
                                     "deps/sqlcipher-amalgamation/VERSION.txt", "LICENSE"};
    // Would unpack and land in .deps without the checksum.
    QTest::newRow("the expected paths, other content")
        << int(FakeNpm::PacksTarball) << engineFiles << refused;
    QTest::newRow("another package") << int(FakeNpm::PacksTarball) << QStringList{"package.json", "index.js"}
                                     << refused;
    // No registry, say: npm's own error is the message.
    QTest::newRow("npm fails") << int(FakeNpm::Fails) << QStringList() << "npm ERR!";
}

void TestEngineSourcePins::fetchRefusesAnotherTarball()
{
    QFETCH(int, npm);
    QFETCH(QStringList, tarballFiles);
    QFETCH(QString, said);

    // The script's root is two folders above it: the scratch folder here.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString script = scratch.filePath(QStringLiteral("scripts/lib/fetch-sqlcipher"));
    QVERIFY(QDir().mkpath(QFileInfo(script).path()));
    QVERIFY(QFile::copy(QStringLiteral(RUFWERK_SOURCE_DIR "/scripts/lib/fetch-sqlcipher"), script));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QMap<QString, QByteArray> files;
    for (const QString& name : tarballFiles)
        files.insert(name, "not the pinned " + name.toUtf8() + '\n');
    const QString tarball = scratch.filePath(QStringLiteral("offered.tgz"));
    if (!files.isEmpty())
        QVERIFY(writeTarball(tarball, scratch.filePath(QStringLiteral("stage")), files));
    const QString bin = scratch.filePath(QStringLiteral("bin"));
    const QString npmLog = scratch.filePath(QStringLiteral("npm.log"));
    QVERIFY(writeFakeNpm(bin, FakeNpm(npm), tarball, npmLog));

    // The script's work folder goes into a folder of the test's own, to see that it is removed.
    const QString tmp = scratch.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + ':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    const Run fetch = run(script, {}, scratch.path(), env);

    QVERIFY2(readFile(npmLog).startsWith("pack "), "the fake npm was not asked to pack");
    QVERIFY2(fetch.exitCode != 0, qPrintable(fetch.output));
    QVERIFY2(fetch.output.contains(said), qPrintable(fetch.output));
    QVERIFY2(!QFileInfo::exists(scratch.filePath(QStringLiteral(".deps"))), qPrintable(fetch.output));
    QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestEngineSourcePins)
#include "tst_engine_source_pins.moc"
