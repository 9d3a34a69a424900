// The installed language files translate every text the console looks up, and list the texts in
// the order a first start needs them.
#include "ConsoleTestSupport.h"
#include "Cp1252.h"
#include "IniFile.h"
#include "TestSupport.h"
#include "dialogs/InfoWindows.h"
#include "lang/TranslationTable.h"
#include "shared/ConsoleValues.h"
#include "shared/Monitor.h"

#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace rufwerk;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so callers see an unreadable
// file as empty content and check for that.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rereads translations.tsv from the source tree on every call and runs it through the console's
// own parser, so each test gets a fresh table.
TranslationTable table()
{
    return parseTranslationTable(readFile(QStringLiteral(CONSOLE_SOURCE_DIR "/lang/translations.tsv")));
}

// Two texts are the same key when their Windows-1252 bytes match ignoring case, so "Dienst" and
// "dienst" count as one row.
bool sameKey(const QString& a, const QString& b)
{
    return toCp1252(a).compare(toCp1252(b), Qt::CaseInsensitive) == 0;
}

// Scans linearly and returns the index of the first matching row, or -1. Because the first match
// wins, a later duplicate maps to an earlier index, and tableIsWellFormed relies on that.
int rowOf(const TranslationTable& translations, const QString& german)
{
    for (int i = 0; i < translations.rows.size(); ++i) {
        if (sameKey(translations.rows[i].german, german))
            return i;
    }
    return -1;
}

// Each text of translations.tsv and its translation in one column (0 German, 1 English, 2 Dutch),
// read here without the console's parser, so that a fault in how it picks a language shows.
QList<std::pair<QByteArray, QByteArray>> tableColumn(int column)
{
    QList<std::pair<QByteArray, QByteArray>> texts;
    for (const QByteArray& line :
         readFile(QStringLiteral(CONSOLE_SOURCE_DIR "/lang/translations.tsv")).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Skips comment lines and any line without exactly three tab-separated fields, which
        // includes the empty piece after a final newline.
        if (line.startsWith('#') || fields.size() != 3)
            continue;
        // The key is always column 0 as Windows-1252 bytes. For column 0 the pair is the German
        // text with itself.
        texts.append({toCp1252(QString::fromUtf8(fields[0])), toCp1252(QString::fromUtf8(fields[column]))});
    }
    return texts;
}

// text is the literal argument with its escapes undone, or empty when the argument is not a
// literal. where is "path:line", relative to the source folder.
struct Lookup {
    QString text;
    QString where;
};

// Every GetLangText (and peekLangText) call of the console's sources. A call whose argument is not a string
// literal is returned with an empty text: its text cannot be checked, so it is reported.
QList<Lookup> lookupsInSources()
{
    // The \b keeps names that merely end in GetLangText from matching: in "myGetLangText(" there
    // is no word boundary before the G. Whitespace is allowed before the parenthesis.
    static const QRegularExpression call(QStringLiteral("\\b(?:GetLangText|peekLangText)\\s*\\("));
    // Anchored at the start of the argument, after optional whitespace. The argument must be a
    // plain string literal, optionally wrapped in QStringLiteral(, QString( or QString::fromUtf8(,
    // or prefixed by u. Capture 1 is the literal's body with its escapes still written out.
    static const QRegularExpression literal(QStringLiteral(
        R"re(^\s*(?:QStringLiteral\s*\(\s*|QString\s*\(\s*|QString::fromUtf8\s*\(\s*|u)?"((?:[^"\\]|\\.)*)")re"));
    QList<Lookup> lookups;
    QDirIterator files(QStringLiteral(CONSOLE_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The two LanguageFile sources are left out, so their uses of these names never count as
        // lookups.
        if (path.endsWith(QLatin1String("/lang/LanguageFile.h")) ||
            path.endsWith(QLatin1String("/lang/LanguageFile.cpp")))
            continue;
        const QString source = QString::fromUtf8(readFile(path));
        auto matches = call.globalMatch(source);
        while (matches.hasNext()) {
            const auto match = matches.next();
            const int line = source.left(match.capturedStart()).count(QLatin1Char('\n')) + 1;
            // Strips the source folder and the slash after it, so where reads like
            // "dialogs/InfoWindows.cpp:12".
            const QString where =
                path.mid(int(qstrlen(CONSOLE_SOURCE_DIR)) + 1) + QLatin1Char(':') + QString::number(line);
            // Only the 400 characters after the opening parenthesis are searched, and ^ ties the
            // match to the start of that slice, so a literal must come first in the argument.
            const auto argument = literal.match(source.mid(match.capturedEnd(), 400));
            QString text = argument.hasMatch() ? argument.captured(1) : QString();
            text.replace(QLatin1String("\\\""), QLatin1String("\""))
                .replace(QLatin1String("\\\\"), QLatin1String("\\"));
            lookups.append({text, where});
        }
    }
    return lookups;
}

} // namespace

class TstTranslations : public QObject {
    Q_OBJECT

private slots:
    // The parser reports no errors and the table has rows. Besides that, no German key appears
    // twice (as sameKey compares them), and each of the three texts of every row survives a round
    // trip through Windows-1252.
    void tableIsWellFormed()
    {
        const TranslationTable translations = table();
        QVERIFY2(translations.errors.isEmpty(), qPrintable(translations.errors.join(QLatin1Char('\n'))));
        QVERIFY(!translations.rows.isEmpty());
        QStringList problems;
        for (int i = 0; i < translations.rows.size(); ++i) {
            const Translation& row = translations.rows[i];
            // Example: if rows 3 and 7 hold the same key, rowOf gives 3 when i is 7, and the
            // problem names row 7's line.
            if (rowOf(translations, row.german) != i)
                problems.append(
                    QStringLiteral("line %1: \"%2\" is there already").arg(row.line).arg(row.german));
            for (const QString& text : {row.german, row.english, row.dutch}) {
                // A text that comes back changed from the round trip cannot be stored as it stands
                // in a Windows-1252 file, so it is reported.
                if (fromCp1252(toCp1252(text)) != text)
                    problems.append(
                        QStringLiteral("line %1: \"%2\" is not Windows-1252").arg(row.line).arg(text));
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Every text the console passes to GetLangText is in each installed file, the German one too
    // (as its own value): the console, often root, finds each one and writes nothing into the files
    // the package installed.
    void everyLookedUpTextIsTranslated()
    {
        const TranslationTable translations = table();
        QList<QByteArray> installedFiles;
        // All three files come from the build's bin folder. An empty read fails at once and names
        // the file.
        for (const char* name : {"adm_german.ini", "adm_engl.ini", "adm_holl.ini"}) {
            installedFiles.append(readFile(test::binDir() + QLatin1Char('/') + QLatin1String(name)));
            QVERIFY2(!installedFiles.last().isEmpty(), name);
        }
        const QList<Lookup> lookups = lookupsInSources();
        // Guards against a scan that finds nothing, for example under a wrong CONSOLE_SOURCE_DIR,
        // which would let the loop below pass with no checks.
        QVERIFY(lookups.size() > 30);
        QStringList problems;
        for (const Lookup& lookup : lookups) {
            // Empty means the argument was not a literal, or was the empty literal "".
            if (lookup.text.isEmpty()) {
                problems.append(lookup.where + QStringLiteral(": GetLangText needs a string literal"));
                continue;
            }
            // A text has to be in the table before the installed files are checked, so one absent
            // text gives one problem, not four.
            if (rowOf(translations, lookup.text) < 0) {
                problems.append(lookup.where + QStringLiteral(": \"") + lookup.text +
                                QStringLiteral("\" is missing from console/lang/translations.tsv"));
                continue;
            }
            for (const QByteArray& installed : installedFiles) {
                // Looks up the Windows-1252 key in section Sprache with an empty default. An empty
                // result is reported, so a key whose value is empty fails as well.
                if (lookupIniValue(installed, "Sprache", toCp1252(lookup.text), {}).isEmpty())
                    problems.append(lookup.where + QStringLiteral(": \"") + lookup.text +
                                    QStringLiteral("\" is missing from an installed language file"));
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // One row per installed file, paired with the table column that file must match.
    void installedFilesHoldTheTranslations_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("column");
        QTest::newRow("German, each text its own translation") << "adm_german.ini" << 0;
        QTest::newRow("English") << "adm_engl.ini" << 1;
        QTest::newRow("Dutch") << "adm_holl.ini" << 2;
    }

    void installedFilesHoldTheTranslations()
    {
        QFETCH(QString, file);
        QFETCH(int, column);
        const QByteArray installed = readFile(test::binDir() + QLatin1Char('/') + file);
        // The file must begin with the Sprache section header followed by CR LF.
        QVERIFY(installed.startsWith("[Sprache]\r\n"));
        const QList<std::pair<QByteArray, QByteArray>> texts = tableColumn(column);
        QVERIFY(texts.size() > 30);
        // For every table row, the value stored under the German key must equal that column's
        // text. QCOMPARE stops at the first difference.
        for (const auto& [german, translation] : texts)
            QCOMPARE(lookupIniValue(installed, "Sprache", german, {}), translation);
    }

    // A start in each language, with the restart question, finds every text in the installed file
    // and appends nothing to it.
    void startInALanguageFindsEveryText_data()
    {
        // sprache is written as the Sprache setting of rufwerk.ini. startService and yes are the
        // texts expected on the main window's Command1 and on the question's Command1 in that
        // language.
        QTest::addColumn<QByteArray>("sprache");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("startService");
        QTest::addColumn<QString>("yes");
        QTest::newRow("German") << QByteArray("49") << "adm_german.ini"
                                << "Dienst starten"
                                << "ja";
        QTest::newRow("English") << QByteArray("44") << "adm_engl.ini"
                                 << "Start service"
                                 << "Yes";
        QTest::newRow("Dutch") << QByteArray("31") << "adm_holl.ini"
                               << "Service starten"
                               << "Ja";
    }

    void startInALanguageFindsEveryText()
    {
        QFETCH(QByteArray, sprache);
        QFETCH(QString, file);
        QFETCH(QString, startService);
        QFETCH(QString, yes);
        // Each row gets its own program folder, holding only its one language file and a settings
        // file that names the language.
        test::ProgramFolder folder;
        QVERIFY(folder.copyInstalled(file));
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), test::settingsFile({{"Sprache", sprache}})));
        // A copy of the file before the start, compared with the file at the end.
        const QByteArray installed = folder.read(file);
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        Info_neustart* question = showInfoNeustart();
        // Closed whatever fails: the next row builds its own question in its own language.
        const auto closeQuestion = qScopeGuard([question] {
            question->close();
            test::flushDeletes();
        });
        QCOMPARE(monitor.ui.Command1->text(), startService);
        QCOMPARE(question->Command1->text(), yes);
        // No text was missing: nothing was appended.
        QCOMPARE(folder.read(file), installed);
    }

    // The program folder gets no language file. The adm_german.ini read afterwards is the one that
    // exists after the start and the restart question. Each of its lines with '=' must name a
    // table row, and those rows must rise strictly. Example: lines on rows 0, 4, 2 fail at the
    // third, with a message naming the text of row 4.
    void tableIsInFirstUseOrder()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        showInfoNeustart()->close();
        test::flushDeletes();
        const TranslationTable translations = table();
        int previous = -1;
        QString previousText;
        for (const QByteArray& line : folder.read(QStringLiteral("adm_german.ini")).split('\n')) {
            const int equals = line.indexOf('=');
            // Lines without '=', such as the section header, are skipped.
            if (equals < 0)
                continue;
            // The key is the bytes before the first '=', decoded as Windows-1252.
            const QString german = fromCp1252(line.left(equals));
            const int row = rowOf(translations, german);
            QVERIFY2(row >= 0, qPrintable(german));
            // The check is strictly greater, so a text that appears twice in the file fails too.
            QVERIFY2(row > previous,
                     qPrintable(QStringLiteral("\"%1\" is used first after \"%2\": move its line below it")
                                    .arg(german, previousText)));
            previous = row;
            previousText = german;
        }
    }
};

QTEST_MAIN(TstTranslations)
#include "tst_translations.moc"
