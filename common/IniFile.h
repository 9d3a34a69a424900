#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// An INI file read and written by the rules of the Windows profile functions:
// - section and key names match without regard to letter case; white space around them is ignored;
// - a value is the text after the first "=", white space around it removed, and one pair of
//   matching quotes around it removed; the first matching section and key win;
// - white space is what those functions skip: the bytes 0x09 to 0x0D (tab, LF, VT, FF, CR), 0x1A
//   and the space;
// - lines end in CR LF or LF; bytes pass unchanged (Windows-1252 texts);
// - a read returns at most kMaxValueLength bytes and stops at a NUL byte.
// Reads never fail: a missing or unreadable file, section or key gives the default (readPlainFile
// says why a file was not read, for callers that report it).
class IniFile final {
public:
    static constexpr qsizetype kMaxValueLength = 1023;

    explicit IniFile(QString path) : m_path(std::move(path)) {}

    [[nodiscard]] QByteArray read(const QByteArray& section, const QByteArray& key,
                                  const QByteArray& defaultValue) const;

    // Writes key=value into section, creating the file and the section when missing, replacing the
    // key's line in place and keeping every other line as it was. The file is replaced through a
    // temporary file and a rename, so it is never left half-written. Returns false and sets *error
    // when the file cannot be written, or exists and cannot be read (readPlainFile); the old file
    // is then unchanged.
    bool write(const QByteArray& section, const QByteArray& key, const QByteArray& value,
               QString* error = nullptr) const;

private:
    QString m_path;
};

// The read rules applied to the bytes of a file (what IniFile::read does after reading the file).
[[nodiscard]] QByteArray lookupIniValue(const QByteArray& content, const QByteArray& section,
                                        const QByteArray& key, const QByteArray& defaultValue);

// Whether value, written into an INI file, reads back as the same bytes. A NUL, CR or LF ends the
// value or its line, the reader removes white space (above) and one pair of quotes around a value
// and returns at most kMaxValueLength bytes: such values cannot be stored (an encoded password, say).
[[nodiscard]] bool iniValueReadsBack(const QByteArray& value);

// The collector's and the console's names for the two operations.
[[nodiscard]] QByteArray ReadIniValue(const QString& filePath, const QByteArray& section,
                                      const QByteArray& key, const QByteArray& defaultValue);
bool WriteIniValue(const QString& filePath, const QByteArray& section, const QByteArray& key,
                   const QByteArray& value);

} // namespace rufwerk
