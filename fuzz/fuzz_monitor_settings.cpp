// Any bytes as the console's settings file, loaded into the main window the way the start-up does:
// no crash, the file stays byte for byte as it was, and every list shows an entry it has (or none).
#include "settings/SettingsEditor.h"
#include "shared/Monitor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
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

namespace {
rufwerk::Monitor* g_monitor = nullptr;

// The controls the settings load as after the start-up's lists are filled: no entry chosen, empty
// fields, no option chosen, so that each input starts from the same window.
void resetControls(rufwerk::Monitor& m)
{
    for (QComboBox* list :
         {m.ui.sevText4, m.ui.cboPort, m.ui.cboSpeed, m.ui.cboDataBits, m.ui.cboParity, m.ui.cboStopBits})
        list->setCurrentIndex(-1);
    for (QLineEdit* field : {m.ui.sevText1, m.ui.sevText2, m.ui.sevText3})
        field->clear();
    m.ui.sevCheck1->setChecked(false);
    for (QRadioButton* option : m.ui.optFlow) {
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
    for (QRadioButton* option : m.ui.optEcho) {
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
    m.setProperty("HandshakeChoice", QString());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    // One window for every input, built before the first one, so that Qt's lazily built caches
    // (fonts, styles) exist before leak checking starts: what an input leaks is the console's own.
    g_monitor = new rufwerk::Monitor;
    rufwerk::LoadPropertySettings(*g_monitor);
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

    rufwerk::Monitor& monitor = *g_monitor;
    resetControls(monitor);
    rufwerk::LoadMonitorSettings(monitor);

    check(readAll(settingsFile) == bytes);
    for (const QComboBox* list : {monitor.ui.sevText4, monitor.ui.cboPort, monitor.ui.cboSpeed,
                                  monitor.ui.cboDataBits, monitor.ui.cboParity, monitor.ui.cboStopBits})
        check(list->currentIndex() >= -1 && list->currentIndex() < list->count());
    return 0;
}
