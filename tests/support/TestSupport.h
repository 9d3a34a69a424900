#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

namespace rufwerk::test {

// A temporary program folder, removed with the object.
class ProgramFolder final {
public:
    ProgramFolder();
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes bytes to a file of the folder; returns false when that fails.
    bool write(const QString& name, const QByteArray& bytes) const;
    [[nodiscard]] QByteArray read(const QString& name) const;
    // Copies an installed file ("stadat.mdb", "Carrier1.mdb", "mdb.bin") from build/bin.
    bool copyInstalled(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

// Where the built programs and installed files are (build/bin).
[[nodiscard]] QString binDir();

// A local date and time, for manual clocks.
[[nodiscard]] QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

} // namespace rufwerk::test
