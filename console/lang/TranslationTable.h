#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace rufwerk {

// The translations of the console's texts (console/lang/translations.tsv): one line per German text,
// "German<TAB>English<TAB>Dutch", UTF-8, in the order in which the console first looks the texts
// up; "#" starts a comment line.
struct Translation {
    QString german;
    QString english;
    QString dutch;
    int line = 0;
};

struct TranslationTable {
    QList<Translation> rows;
    QStringList errors; // one per line that is not three non-empty fields
};

[[nodiscard]] TranslationTable parseTranslationTable(const QByteArray& utf8);

// The languages of the installed language files.
enum class Language { German, English, Dutch };

// The text of a row in a language: for German the text itself, which the German file holds as its
// own translation.
[[nodiscard]] const QString& textIn(const Translation& row, Language language);

// The installed language file of one language: section "Sprache", one "German=translation" line per
// text, Windows-1252, CR LF. A text whose key matches an earlier one without regard to case is left
// out (the console would never read it). The German file holds every text too, so that the console
// finds each one it looks up and never has to add it to the installed file.
[[nodiscard]] QByteArray languageFileContent(const TranslationTable& table, Language language);

} // namespace rufwerk
