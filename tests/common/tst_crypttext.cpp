/*
 * Checks the text cipher and its helpers by their results. Encoding triples the length, and
 * decoding with any mode but the encode one gives the text back. Decoding keeps a rounded third of
 * its input. Tags are three upper-case hex digits that wrap every 4096 ids. The cipher key comes
 * from the environment when it is set.
 */
#include "CryptText.h"
#include "HiddenValues.h"

#include <QTest>

using namespace rufwerk;

class TestCryptText final : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void keyLongerThanTextUsesItsStart();
    void decodeKeepsRoundedThird_data();
    void decodeKeepsRoundedThird();
    void buildHexTag_data();
    void buildHexTag();
    void hiddenValues();
};

void TestCryptText::roundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    const QByteArray key32 = HiddenValues::build().CipherKey;
    QTest::newRow("empty text") << QByteArray() << key32;
    QTest::newRow("password") << QByteArray("geheim!") << key32;
    // A two-byte key against 100 bytes of text has to round-trip just as a 32-byte key does.
    QTest::newRow("text longer than the key") << QByteArray(100, 'p') << QByteArray("ab");
    // The lambda is built and called in place so that the row holds all 256 byte values, which a
    // char literal would cut at its first NUL.
    QTest::newRow("every byte code, NUL included") << [] {
        QByteArray all;
        for (int c = 0; c < 256; ++c)
            all.append(static_cast<char>(c));
        return all;
    }() << key32;
}

void TestCryptText::roundTrip()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    const QByteArray encoded = CryptText(text, key, kCryptEncode);
    // Each text byte becomes three encoded bytes: the 7 bytes of "geheim!" give 21, and the empty
    // text gives 0.
    QCOMPARE(encoded.size(), text.size() * 3);
    QCOMPARE(CryptText(encoded, key, 0), text);
    QCOMPARE(CryptText(encoded, key, 1), text); // any mode but -1 decodes
}

void TestCryptText::keyLongerThanTextUsesItsStart()
{
    // "a" XOR "x" and so on: only the first three key characters take part.
    QCOMPARE(CryptText("a", "xyzLONGERKEY", kCryptEncode), QByteArray("\x19\x18\x1b"));
}

void TestCryptText::decodeKeepsRoundedThird_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("kept");
    // The kept sizes are the length over three rounded to nearest: 4/3 = 1.33 keeps 1, 5/3 = 1.67
    // keeps 2, and 1/3 keeps 0.
    QTest::newRow("4 characters keep 1") << 4 << 1;
    QTest::newRow("5 characters keep 2") << 5 << 2;
    QTest::newRow("9 characters keep 3") << 9 << 3;
    QTest::newRow("1 character keeps 0") << 1 << 0;
}

void TestCryptText::decodeKeepsRoundedThird()
{
    QFETCH(int, length);
    QFETCH(int, kept);
    QCOMPARE(CryptText(QByteArray(length, 'a'), "k", 0).size(), kept);
}

void TestCryptText::buildHexTag_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("tag");
    QTest::newRow("1") << qint64(1) << QStringLiteral("001");
    QTest::newRow("10") << qint64(10) << QStringLiteral("00A");
    QTest::newRow("255") << qint64(255) << QStringLiteral("0FF");
    // Only the id modulo 4096 shows in the three digits.
    QTest::newRow("4096 wraps to 000") << qint64(4096) << QStringLiteral("000");
    QTest::newRow("4097 wraps to 001") << qint64(4097) << QStringLiteral("001");
}

void TestCryptText::buildHexTag()
{
    QFETCH(qint64, id);
    QFETCH(QString, tag);
    QCOMPARE(BuildHexTag(id), tag);
}

void TestCryptText::hiddenValues()
{
    // The variable is unset first so that build() uses its built-in values.
    qunsetenv("RUFWERK_CIPHER_KEY");
    const HiddenValues defaults = HiddenValues::build();
    QCOMPARE(defaults.StadatDbPassword.size(), 14);
    QCOMPARE(defaults.MonthFileDbPassword.size(), 8);
    QCOMPARE(defaults.CarrierDbPassword.size(), 4);
    QCOMPARE(defaults.CipherKey.size(), 32);
    QCOMPARE(JoinCharCodes({72, 105}), QByteArray("Hi"));

    // Only the cipher key follows the variable, and the database passwords stay as built.
    qputenv("RUFWERK_CIPHER_KEY", "replaced-key");
    QCOMPARE(HiddenValues::build().CipherKey, QByteArray("replaced-key"));
    QCOMPARE(HiddenValues::build().StadatDbPassword, defaults.StadatDbPassword);
    // The variable is unset again so that later tests see the defaults.
    qunsetenv("RUFWERK_CIPHER_KEY");
}

QTEST_GUILESS_MAIN(TestCryptText)
#include "tst_crypttext.moc"
