#include "TestSupport.h"

#include <QFile>

namespace rufwerk::test {

ProgramFolder::ProgramFolder() = default;

bool ProgramFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ProgramFolder::read(const QString& name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool ProgramFolder::copyInstalled(const QString& name) const
{
    QFile::remove(file(name));
    return QFile::copy(binDir() + '/' + name, file(name));
}

QString binDir()
{
    const QByteArray dir = qgetenv("RUFWERK_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(dir);
}

QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

} // namespace rufwerk::test
