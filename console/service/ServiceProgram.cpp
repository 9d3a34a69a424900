/*
 * Finds the collector program and runs it as a child process that reports back once, through a
 * callback. serviceProgramPath uses the folder set by setServiceProgramFolder, or installFolder
 * while that is empty. runServiceProgram connects finished and errorOccurred to one shared
 * one-shot wrapper. Whichever signal reports first hands over the text and schedules the process
 * for deletion, and any later report is dropped.
 */
#include "service/ServiceProgram.h"

#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <memory>

namespace rufwerk {

namespace {
QString& programFolderOverride()
{
    // The function-local static is created on first use and shared by both functions; an empty
    // text means no override.
    static QString folder;
    return folder;
}
} // namespace

QString serviceProgramPath()
{
    const QString folder = programFolderOverride().isEmpty() ? installFolder() : programFolderOverride();
    return folder + QStringLiteral("/rufwerk_svc");
}

void setServiceProgramFolder(const QString& folder)
{
    programFolderOverride() = folder;
}

void runServiceProgram(QObject* parent, const QString& program, const QString& argument,
                       std::function<void(const QString& report)> ended)
{
    auto* process = new QProcess(parent);
    // The callback lives in a shared_ptr so that both signal lambdas hold the same one and can see
    // that it has already been used.
    auto report = std::make_shared<std::function<void(const QString&)>>(std::move(ended));
    auto once = [process, report](const QString& text) {
        if (!*report)
            return;
        // Moving the callback out and clearing it before the call makes a second report, even one
        // raised from inside call, find an empty function and return.
        const auto call = std::move(*report);
        *report = nullptr;
        process->deleteLater();
        call(text);
    };
    QObject::connect(process, &QProcess::finished, process, [process, program, argument, once](int exitCode) {
        QString text = QString::fromLocal8Bit(process->readAll()).trimmed();
        // With no output, program "bin/rufwerk_svc", argument "-install" and exit code 1 give the
        // text "bin/rufwerk_svc -install: exit code 1".
        if (text.isEmpty())
            text = QStringLiteral("%1 %2: exit code %3").arg(program, argument).arg(exitCode);
        once(text);
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, program, once](QProcess::ProcessError error) {
                         // Errors other than a failed start are left to the finished handler.
                         if (error != QProcess::FailedToStart)
                             return;
                         if (!QFileInfo::exists(program))
                             once(QStringLiteral("rufwerk_svc was not found: %1").arg(program));
                         else
                             once(QStringLiteral("%1: %2").arg(program, process->errorString()));
                     });
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Standard input comes from the null device, so a program that reads it gets end of file at
    // once.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setWorkingDirectory(programFolder());
    process->start(program, {argument});
}

} // namespace rufwerk
