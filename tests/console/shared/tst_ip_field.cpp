// The IP-address fields: what they show and what a text put into them becomes.
#include "shared/IpField.h"

#include <QLineEdit>
#include <QTest>

using namespace rufwerk;

// Each row puts a text into a freshly made IP field and compares what ipFieldText then gives back.
class TstIpField : public QObject {
    Q_OBJECT

private slots:
    void textAsShown_data()
    {
        QTest::addColumn<QString>("put");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty field shows blanks and dots") << QString() << "   .   .   .   ";
        QTest::newRow("full groups") << "192.168.100.200"
                                     << "192.168.100.200";
        // The shown form has four groups of three places with dots between; a short group such as
        // 10 is padded with blanks to "10 ".
        QTest::newRow("short groups keep their blanks") << "10.0.0.5"
                                                        << "10 .0  .0  .5  ";
        QTest::newRow("as shown is taken back unchanged") << "10 .0  .0  .5  "
                                                          << "10 .0  .0  .5  ";
        // Only digits are kept: "1a2.b" leaves 1 and 2 in the first group and the rest blank.
        QTest::newRow("letters are dropped") << "1a2.b"
                                             << "12 .   .   .   ";
        // The digits fill the twelve places in order; of these 16 digits the last four, 3456, find
        // no place.
        QTest::newRow("too many digits stop at the field's end") << "1234567890123456"
                                                                 << "123.456.789.012";
    }

    void textAsShown()
    {
        QFETCH(QString, put);
        QFETCH(QString, shown);
        QLineEdit field;
        makeIpField(&field);
        setIpFieldText(&field, put);
        QCOMPARE(ipFieldText(&field), shown);
    }
};

QTEST_MAIN(TstIpField)
#include "tst_ip_field.moc"
