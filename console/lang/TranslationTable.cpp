/*
 * Turns the tab-separated translation table into rows and error messages, then renders one
 * language file from those rows. parseTranslationTable keeps each row's line number for error
 * reports. languageFileContent walks the rows in table order, encodes key and value as
 * Windows-1252, and drops any key that an earlier row already used, ignoring case.
 */
#include "lang/TranslationTable.h"

#include "Cp1252.h"

namespace rufwerk {

TranslationTable parseTranslationTable(const QByteArray& utf8)
{
    TranslationTable table;
    const QList<QByteArray> lines = utf8.split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        QByteArray line = lines[index];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // Line numbers count from one and include the skipped blank and comment lines, so they
        // match the source file: the third line is number 3 even after two comment lines.
        const int number = index + 1;
        if (fields.size() != 3 || fields[0].trimmed().isEmpty() || fields[1].trimmed().isEmpty() ||
            fields[2].trimmed().isEmpty()) {
            table.errors.append(
                QStringLiteral("line %1: expected German, English and Dutch separated by tabs").arg(number));
            continue;
        }
        table.rows.append({fields[0], fields[1], fields[2], number});
    }
    return table;
}

const QString& textIn(const Translation& row, Language language)
{
    switch (language) {
    case Language::English:
        return row.english;
    case Language::Dutch:
        return row.dutch;
    case Language::German:
        break;
    }
    return row.german;
}

QByteArray languageFileContent(const TranslationTable& table, Language language)
{
    QByteArray content = QByteArrayLiteral("[Sprache]\r\n");
    QList<QByteArray> keys;
    for (const Translation& row : table.rows) {
        const QByteArray key = toCp1252(row.german).trimmed();
        // A linear scan over the keys kept so far. A row whose key equals an earlier one ignoring
        // case, such as "Dienst" after "dienst", is dropped, so the first row wins.
        bool seen = false;
        for (const QByteArray& earlier : keys)
            seen = seen || earlier.compare(key, Qt::CaseInsensitive) == 0;
        if (seen)
            continue;
        keys.append(key);
        content += key + '=' + toCp1252(textIn(row, language)).trimmed() + "\r\n";
    }
    return content;
}

} // namespace rufwerk
