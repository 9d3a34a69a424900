// GetLangText: the language file of the current language, read again at every lookup and filled with
// every text it lacks.
#include "ConsoleTestSupport.h"
#include "TestSupport.h"
#include "lang/LanguageFile.h"
#include "shared/ConsoleValues.h"

#include <QDir>
#include <QTest>

using namespace rufwerk;

// Each test points the home folder at a temporary program folder and sets the global LanguageCode,
// which selects the file that GetLangText reads and fills.
class TstLanguageFile : public QObject {
    Q_OBJECT

private slots:
    // LanguageCode is global, so it is set back to German here so that later tests start from the
    // same language.
    void cleanup() { LanguageCode = 49; }

    // Only 44 and 31 have their own files, and every other code, including 0 and negative ones,
    // falls back to the German file.
    void fileOfEachLanguage_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("file");
        QTest::newRow("49 German") << 49 << "adm_german.ini";
        QTest::newRow("44 English") << 44 << "adm_engl.ini";
        QTest::newRow("31 Dutch") << 31 << "adm_holl.ini";
        QTest::newRow("0 is German") << 0 << "adm_german.ini";
        QTest::newRow("33 is German") << 33 << "adm_german.ini";
        QTest::newRow("-44 is German") << -44 << "adm_german.ini";
    }

    void fileOfEachLanguage()
    {
        QFETCH(int, code);
        QFETCH(QString, file);
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        LanguageCode = qint16(code);
        // The lookup creates only the selected language's file, so the folder must hold exactly
        // that one file afterwards.
        QCOMPARE(GetLangText(QStringLiteral("Dienst starten")), QStringLiteral("Dienst starten"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{file});
    }

    void lookups_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("german");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("missing file is created with the text as its own value")
            << QByteArray() << "Dienst starten"
            << "Dienst starten" << QByteArray("[Sprache]\r\nDienst starten=Dienst starten\r\n");
        QTest::newRow("translation found, file unchanged")
            << QByteArray("[Sprache]\r\nDienst starten=Start service\r\n") << "Dienst starten"
            << "Start service" << QByteArray("[Sprache]\r\nDienst starten=Start service\r\n");
        // An empty value counts as missing and is filled in place, which keeps the line order of
        // the other entries.
        QTest::newRow("empty value is rewritten with the text")
            << QByteArray("[Sprache]\r\nDienst starten=\r\nTyp=Type\r\n") << "Dienst starten"
            << "Dienst starten" << QByteArray("[Sprache]\r\nDienst starten=Dienst starten\r\nTyp=Type\r\n");
        // The key is matched regardless of case, and the file keeps its own spelling of the key.
        QTest::newRow("keys match without regard to case")
            << QByteArray("[Sprache]\r\nSPEICHERN=Save\r\n") << "speichern"
            << "Save" << QByteArray("[Sprache]\r\nSPEICHERN=Save\r\n");
        QTest::newRow("missing text is appended after the others")
            << QByteArray("[Sprache]\r\nTyp=Type\r\n") << "Uhrzeit"
            << "Uhrzeit" << QByteArray("[Sprache]\r\nTyp=Type\r\nUhrzeit=Uhrzeit\r\n");
        // New lines take the line ending that the file already uses.
        QTest::newRow("LF lines stay LF")
            << QByteArray("[Sprache]\nTyp=Type\n") << "Uhrzeit"
            << "Uhrzeit" << QByteArray("[Sprache]\nTyp=Type\nUhrzeit=Uhrzeit\n");
        QTest::newRow("Windows-1252 bytes are shown as their characters")
            << QByteArray("[Sprache]\r\nPriorit\xe4t=Priorit\xe9\r\n") << "Priorität"
            << "Priorité" << QByteArray("[Sprache]\r\nPriorit\xe4t=Priorit\xe9\r\n");
        QTest::newRow("a new text is written in Windows-1252") << QByteArray() << "schließen"
                                                               << "schließen"
                                                               << QByteArray("[Sprache]\r\nschlie\xdf"
                                                                             "en=schlie\xdf"
                                                                             "en\r\n");
        // A matching key in another section does not count, so a Sprache section is added after
        // the existing ones.
        QTest::newRow("other sections are not the language's")
            << QByteArray("[Other]\r\nTyp=Type\r\n") << "Typ"
            << "Typ" << QByteArray("[Other]\r\nTyp=Type\r\n[Sprache]\r\nTyp=Typ\r\n");
    }

    void lookups()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, german);
        QFETCH(QString, shown);
        QFETCH(QByteArray, after);
        test::ProgramFolder folder;
        // A null "before" means no file at all, which differs from an empty file.
        if (!before.isNull())
            QVERIFY(folder.write(QStringLiteral("adm_german.ini"), before));
        test::HomeFolder home(folder.path());
        LanguageCode = 49;
        QCOMPARE(GetLangText(german), shown);
        QCOMPARE(folder.read(QStringLiteral("adm_german.ini")), after);
    }

    // The second lookup sees the rewritten value, so lookups keep no cache between calls.
    void everyLookupReadsTheFileAgain()
    {
        test::ProgramFolder folder;
        QVERIFY(folder.write(QStringLiteral("adm_engl.ini"), "[Sprache]\r\nTyp=Type\r\n"));
        test::HomeFolder home(folder.path());
        LanguageCode = 44;
        QCOMPARE(GetLangText(QStringLiteral("Typ")), QStringLiteral("Type"));
        QVERIFY(folder.write(QStringLiteral("adm_engl.ini"), "[Sprache]\r\nTyp=Kind\r\n"));
        QCOMPARE(GetLangText(QStringLiteral("Typ")), QStringLiteral("Kind"));
    }

    // The home folder does not exist yet, so the first lookup can write nothing but still returns
    // the text itself. The next lookup, after the folder has been created, writes the file.
    void unwritableFolderIsRetriedAtTheNextLookup()
    {
        test::ProgramFolder parent;
        const QString folder = parent.file(QStringLiteral("later"));
        test::HomeFolder home(folder);
        LanguageCode = 49;
        QCOMPARE(GetLangText(QStringLiteral("Typ")), QStringLiteral("Typ"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/adm_german.ini")));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(GetLangText(QStringLiteral("Typ")), QStringLiteral("Typ"));
        QFile written(folder + QStringLiteral("/adm_german.ini"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("[Sprache]\r\nTyp=Typ\r\n"));
    }

    // peekLangText gives the same fallback text but creates no file.
    void peekWritesNothing()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        LanguageCode = 49;
        QCOMPARE(peekLangText(QStringLiteral("Typ")), QStringLiteral("Typ"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    }
};

QTEST_MAIN(TstLanguageFile)
#include "tst_language_file.moc"
