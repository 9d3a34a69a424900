// How long the console takes from the start of its process to the main window shown, and its
// resident memory once idle, with both grids empty and with Grid1 full.
//
//   bench_console_start [runs]
//
// Each run is a fresh process (this program started again with "--child"), so the figure holds
// loading the program and its libraries, building the application object and the start-up of the
// main window through Hauptmodul::Main, the path main.cpp takes, until the window's first frame
// is exposed on the offscreen platform. The program folder is a temporary copy of the installed
// database files ("stadat.mdb", "Carrier1.mdb") beside the program, as after an installation.

#include "TestSupport.h"
#include "feed/MonitorClient.h"
#include "feed/RecordGridModel.h"
#include "shared/Hauptmodul.h"
#include "shared/Monitor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

long residentKiB()
{
    return static_cast<long>(
        rufwerk::test::statusKiB(QCoreApplication::applicationPid(), "VmRSS:").value_or(-1));
}

// Lets the event loop run for a while, so that what the start-up left for later is done.
void idle(int ms)
{
    QTimer::singleShot(ms, qApp, &QApplication::quit);
    QApplication::exec();
}

// The child: the console's start-up; prints "<ms to shown> <KiB idle> <KiB Grid1 full>".
int child(int argc, char* argv[], double startedMs)
{
    QApplication app(argc, argv);
    if (!rufwerk::Hauptmodul::Main())
        return 1;
    rufwerk::Monitor* monitor = rufwerk::Monitor::instance();
    while (!(monitor->windowHandle() && monitor->windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents(); // the first paint
    const double shownMs = monotonicMs() - startedMs;

    for (QTimer* timer : monitor->findChildren<QTimer*>())
        timer->stop(); // no service here: the watchdog would only retry
    idle(500);
    const long idleKiB = residentKiB();

    rufwerk::RecordGridModel* model = rufwerk::monitorClientOf(*monitor)->model();
    std::vector<rufwerk::RecordRow> rows;
    for (int i = 0; i < rufwerk::RecordGridModel::kMaxRows; ++i)
        rows.push_back(
            {QStringLiteral("16.12.26* 10:30 017 JIVOT 00:03:00 0815 030%1").arg(i, 7, 10, QLatin1Char('0')),
             QStringLiteral("10:30:00"), QStringLiteral("SMDR_1")});
    model->addRows(std::move(rows));
    monitor->ui.sevTabStrip1->setCurrentIndex(2); // tab "Daten Monitor": Grid1 painted
    idle(500);
    const long fullKiB = residentKiB();
    std::printf("%.1f %ld %ld %d\n", shownMs, idleKiB, fullKiB, model->rowCount());
    delete monitor;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 2 && std::string(argv[1]) == "--child")
        return child(1, argv, std::atof(argv[2]));

    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const QString binDir =
        QDir(QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/../bin").absolutePath();
    std::vector<double> shown;
    std::vector<long> idleKiB;
    std::vector<long> fullKiB;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        for (const char* name : {"stadat.mdb", "Carrier1.mdb"})
            QFile::copy(binDir + "/" + name, home.filePath(QString::fromLatin1(name)));
        int out[2];
        if (::pipe(out) != 0)
            return 1;
        const std::string started = std::to_string(monotonicMs());
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::setenv("RUFWERK_HOME", QFile::encodeName(home.path()).constData(), 1);
            if (!std::getenv("QT_QPA_PLATFORM"))
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl("/proc/self/exe", argv[0], "--child", started.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char buffer[256] = {};
        const ssize_t got = ::read(out[0], buffer, sizeof buffer - 1);
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        double ms = 0;
        long idle = 0;
        long full = 0;
        int rows = 0;
        if (got <= 0 || std::sscanf(buffer, "%lf %ld %ld %d", &ms, &idle, &full, &rows) != 4) {
            std::fprintf(stderr, "run %d: the console did not start\n", run + 1);
            return 1;
        }
        shown.push_back(ms);
        idleKiB.push_back(idle);
        fullKiB.push_back(full);
        std::printf("run %2d: main window shown after %6.1f ms; resident %.1f MiB idle, %.1f MiB with Grid1 "
                    "full (%d rows)\n",
                    run + 1, ms, idle / 1024.0, full / 1024.0, rows);
    }
    std::sort(shown.begin(), shown.end());
    std::sort(idleKiB.begin(), idleKiB.end());
    std::sort(fullKiB.begin(), fullKiB.end());
    const std::size_t mid = shown.size() / 2;
    std::printf("start to main window shown: median %.1f ms, max %.1f ms (goal under 300 ms)\n", shown[mid],
                shown.back());
    std::printf("resident memory idle, grids empty: median %.1f MiB, max %.1f MiB (goal under 60 MiB)\n",
                idleKiB[mid] / 1024.0, idleKiB.back() / 1024.0);
    std::printf("resident memory idle, Grid1 full: median %.1f MiB, max %.1f MiB (goal under 60 MiB)\n",
                fullKiB[mid] / 1024.0, fullKiB.back() / 1024.0);
    return 0;
}
