// Build-time helper: turns the translation table into the installed language files.
//
//   kalvora_make_language_files <translations.tsv> <folder>
//
// Writes "adm_german.ini", "adm_engl.ini" and "adm_holl.ini" into folder. Fails on a malformed
// line, a text that Windows-1252 cannot hold or a key that an INI line cannot carry.

#include "AtomicFile.h"
#include "Cp1252.h"
#include "lang/TranslationTable.h"

#include <QFile>
#include <QTextStream>

using namespace rufwerk;

namespace {

// Starts from the parse errors, then adds one message for each field that does not survive a
// Windows-1252 round trip, and one for each German text that would break an INI line as a key.
QStringList problemsOf(const TranslationTable& table)
{
    QStringList problems = table.errors;
    for (const Translation& row : table.rows) {
        for (const QString& text : {row.german, row.english, row.dutch}) {
            // Encoding and then decoding must give back the same text; a character that
            // Windows-1252 lacks comes back changed, so the mismatch flags it.
            if (fromCp1252(toCp1252(text)) != text)
                problems.append(QStringLiteral("line %1: \"%2\" has characters outside Windows-1252")
                                    .arg(row.line)
                                    .arg(text));
        }
        // An '=' would end the key early. After trimming, which is how the key is written, a
        // leading '[' reads as a section and a leading ';' as a comment.
        if (row.german.contains(QLatin1Char('=')) || row.german.trimmed().startsWith(QLatin1Char('[')) ||
            row.german.trimmed().startsWith(QLatin1Char(';')))
            problems.append(
                QStringLiteral("line %1: \"%2\" cannot be an INI key").arg(row.line).arg(row.german));
    }
    return problems;
}

} // namespace

int main(int argc, char* argv[])
{
    QTextStream err(stderr);
    if (argc != 3) {
        err << "usage: kalvora_make_language_files <translations.tsv> <folder>\n";
        // Exit code 2 means wrong usage; 1 means any failure reading, checking or writing.
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        err << source.fileName() << ": " << source.errorString() << "\n";
        return 1;
    }
    const TranslationTable table = parseTranslationTable(source.readAll());
    // Every problem is printed before giving up, so one run lists them all, and no file is written
    // while any problem remains.
    const QStringList problems = problemsOf(table);
    for (const QString& problem : problems)
        err << source.fileName() << ": " << problem << "\n";
    if (!problems.isEmpty())
        return 1;
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const std::pair<const char*, Language> files[] = {{"adm_german.ini", Language::German},
                                                      {"adm_engl.ini", Language::English},
                                                      {"adm_holl.ini", Language::Dutch}};
    for (const auto& [name, language] : files) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        QString error;
        // A failure stops at this file: the files before it in the list stay written and the later
        // ones are not attempted.
        if (!writeFileAtomically(path, languageFileContent(table, language), &error)) {
            err << path << ": " << error << "\n";
            return 1;
        }
    }
    return 0;
}
