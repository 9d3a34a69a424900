// The real console never looks for Qt plugins beside itself: a copy of it in a folder that holds a
// plugin folder of its own ("platforms", "imageformats", each with a planted library) searches Qt's
// own plugin folder only. Qt names every folder it searches when QT_DEBUG_PLUGINS is set.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

class TestPluginSearch final : public QObject {
    Q_OBJECT
private slots:
    void pluginsBesideTheProgramAreNotSearched();
};

void TestPluginSearch::pluginsBesideTheProgramAreNotSearched()
{
    QTemporaryDir programs;
    QTemporaryDir home;
    const QString console = programs.filePath(QStringLiteral("kalvora_console"));
    QVERIFY(QFile::copy(rufwerk::test::binDir() + QStringLiteral("/kalvora_console"), console));
    QVERIFY(QFile::setPermissions(console, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const char* kind : {"platforms", "imageformats"}) {
        QVERIFY(QDir(programs.path()).mkdir(QLatin1String(kind)));
        QFile planted(programs.filePath(QLatin1String(kind) + QStringLiteral("/libplanted.so")));
        QVERIFY(planted.open(QIODevice::WriteOnly) && planted.write("not a library") > 0);
    }

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    env.insert(QStringLiteral("RUFWERK_HOME"), home.path());
    env.insert(QStringLiteral("RUFWERK_SYSTEMCTL"), QStringLiteral("/bin/false"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(console, {});
    QVERIFY(process.waitForStarted());
    // The platform plugin is loaded before the window shows; its search is the one named below.
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAll()).contains("offscreen"), 20000);
    QTest::qWait(500);
    output += process.readAll();
    process.kill();
    process.waitForFinished();
    output += process.readAll();

    const QByteArray qtPlugins = QFile::encodeName(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    QVERIFY2(output.contains(qtPlugins + "/platforms"), output.constData());
    QVERIFY2(!output.contains(QFile::encodeName(programs.path())), output.constData());
}

QTEST_GUILESS_MAIN(TestPluginSearch)
#include "tst_plugin_search.moc"
