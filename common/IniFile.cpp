#include "IniFile.h"

#include "AtomicFile.h"

#include <QFile>
#include <optional>

namespace rufwerk {
namespace {

// The bytes the Windows profile functions skip around section names, keys and values: tab, line
// feed, vertical tab, form feed, carriage return (0x09 to 0x0D), the DOS end-of-file mark SUB (0x1A)
// and the space (0x20). Nothing else: a no-break space (0xA0) and other control bytes stay.
bool isIniSpace(char c)
{
    return (c >= '\t' && c <= '\r') || c == '\x1a' || c == ' ';
}

QByteArray trimmedSpace(QByteArray text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isIniSpace(text[begin]))
        ++begin;
    while (end > begin && isIniSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "[name]" gives name; any other line gives nothing.
std::optional<QByteArray> sectionName(const QByteArray& line)
{
    const QByteArray text = trimmedSpace(line);
    if (!text.startsWith('['))
        return std::nullopt;
    const qsizetype close = text.indexOf(']');
    return trimmedSpace(text.mid(1, close < 0 ? -1 : close - 1));
}

struct KeyLine {
    QByteArray key;
    QByteArray value;
};

std::optional<KeyLine> keyLine(const QByteArray& line)
{
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    return KeyLine{trimmedSpace(line.left(equals)), trimmedSpace(line.mid(equals + 1))};
}

QByteArray unquoted(const QByteArray& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

QByteArray limited(QByteArray value)
{
    const qsizetype nul = value.indexOf('\0');
    if (nul >= 0)
        value.truncate(nul);
    return value.left(IniFile::kMaxValueLength);
}

// Lines without their LF; a CR before the LF stays on the line and is skipped as white space.
QList<QByteArray> splitLines(const QByteArray& content)
{
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

QByteArray IniFile::read(const QByteArray& section, const QByteArray& key,
                         const QByteArray& defaultValue) const
{
    // A link in the folder is not followed: what it points to is not this program's file.
    const PlainFileContent content = readPlainFile(m_path);
    if (!content.wasRead())
        return limited(defaultValue);
    return lookupIniValue(content.bytes, section, key, defaultValue);
}

QByteArray lookupIniValue(const QByteArray& content, const QByteArray& section, const QByteArray& key,
                          const QByteArray& defaultValue)
{
    const QByteArray wantedSection = trimmedSpace(section);
    const QByteArray wantedKey = trimmedSpace(key);
    bool inSection = false;
    bool sectionSeen = false;
    // One line at a time, not a copy of the whole file split up: a settings file of long junk
    // lines would otherwise cost its size again on every read.
    for (qsizetype start = 0; start < content.size();) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        const QByteArray line = content.mid(start, end - start);
        start = end + 1;
        if (const auto name = sectionName(line)) {
            if (sectionSeen && inSection)
                break; // only the first section of that name counts
            inSection = sameName(*name, wantedSection);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        if (const auto entry = keyLine(line); entry && sameName(entry->key, wantedKey))
            return limited(unquoted(entry->value));
    }
    return limited(defaultValue);
}

bool IniFile::write(const QByteArray& section, const QByteArray& key, const QByteArray& value,
                    QString* error) const
{
    // Only a missing file starts empty. One that cannot be read (a link, too large, no rights) is
    // left as it is: written from nothing, it would lose every other line it holds.
    const PlainFileContent old = readPlainFile(m_path);
    if (!old.wasRead() && old.refusal != ReadRefusal::Missing) {
        if (error)
            *error = old.reason;
        return false;
    }
    const QByteArray& content = old.bytes;
    const QByteArray eol =
        (content.isEmpty() || content.contains("\r\n")) ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = splitLines(content);
    const QByteArray newLine = trimmedSpace(key) + '=' + value + (eol == "\r\n" ? "\r" : "");
    const QByteArray wantedSection = trimmedSpace(section);

    qsizetype sectionLine = -1;
    qsizetype lastEntryLine = -1;
    qsizetype replaceLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i])) {
            if (sectionLine >= 0)
                break;
            if (sameName(*name, wantedSection)) {
                sectionLine = i;
                lastEntryLine = i;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (!trimmedSpace(lines[i]).isEmpty())
            lastEntryLine = i;
        if (const auto entry = keyLine(lines[i]); entry && sameName(entry->key, trimmedSpace(key))) {
            replaceLine = i;
            break;
        }
    }
    if (replaceLine >= 0) {
        lines[replaceLine] = newLine;
    } else if (sectionLine >= 0) {
        lines.insert(lastEntryLine + 1, newLine);
    } else {
        lines.append('[' + wantedSection + ']' + (eol == "\r\n" ? "\r" : ""));
        lines.append(newLine);
    }

    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + '\n';
    return writeFileAtomically(m_path, out, error);
}

QByteArray ReadIniValue(const QString& filePath, const QByteArray& section, const QByteArray& key,
                        const QByteArray& defaultValue)
{
    return IniFile(filePath).read(section, key, defaultValue);
}

bool WriteIniValue(const QString& filePath, const QByteArray& section, const QByteArray& key,
                   const QByteArray& value)
{
    return IniFile(filePath).write(section, key, value);
}

bool iniValueReadsBack(const QByteArray& value)
{
    if (value.contains('\0') || value.contains('\r') || value.contains('\n'))
        return false;
    const QByteArray file = QByteArrayLiteral("[s]\r\nk=") + value + QByteArrayLiteral("\r\n");
    // A default that no stored value can equal shows a value that read back empty.
    return lookupIniValue(file, "s", "k", QByteArrayLiteral("\r")) == value;
}

} // namespace rufwerk
