// Any bytes as the console's settings file, loaded into the main window the way the start-up does:
// no crash, the file stays byte for byte as it was, and every list shows an entry it has (or none).
#include "app/Monitor.h"
#include "settings/SettingsEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt's font database (Qt Gui with FreeType, HarfBuzz, Fontconfig) keeps its caches to the end of the
// program and never frees them: not a leak of an input, so the exit-time leak report leaves them out.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Gui.so\nleak:libfreetype.so\nleak:libharfbuzz.so\nleak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    // One window before the first input, so that Qt's lazily built caches (fonts, styles) exist
    // before leak checking starts: what an input leaks is then the console's own.
    rufwerk::Monitor warmUp;
    rufwerk::LoadPropertySettings(warmUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir home;
    static const bool homeSet = qputenv("RUFWERK_HOME", QDir::toNativeSeparators(home.path()).toLocal8Bit());
    check(homeSet && home.isValid());
    const QString settingsFile = home.filePath(QStringLiteral("rufwerk.ini"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(settingsFile);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(bytes) == bytes.size());
    }

    // A fresh window each time, so an input's outcome does not hang on the one before it.
    rufwerk::Monitor monitor;
    rufwerk::LoadPropertySettings(monitor);
    rufwerk::LoadMonitorSettings(monitor);

    check(readAll(settingsFile) == bytes);
    for (const QComboBox* list : {monitor.ui.sevText4, monitor.ui.cboPort, monitor.ui.cboSpeed,
                                  monitor.ui.cboDataBits, monitor.ui.cboParity, monitor.ui.cboStopBits})
        check(list->currentIndex() >= -1 && list->currentIndex() < list->count());
    return 0;
}
