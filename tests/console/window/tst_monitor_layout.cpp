// The windows keep their shape whatever they are given: a long server message wraps in place, the
// live record lines keep their columns, a caption wider than its column keeps its start.
#include "CarrierFixture.h"
#include "ConsoleTestSupport.h"
#include "TestSupport.h"
#include "carrier/CarrierForm.h"
#include "carrier/CarrierWindow.h"
#include "feed/MonitorClient.h"
#include "feed/RecordGridModel.h"
#include "shared/Monitor.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProxyStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace rufwerk;

namespace {

// Records the texts a widget draws, as drawn (after any eliding).
class DrawnTexts final : public QProxyStyle {
public:
    QStringList texts;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override
    {
        const_cast<DrawnTexts*>(this)->texts << text;
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
};

// The captions of a grid's header as it paints them.
QStringList paintedCaptions(QHeaderView* header)
{
    auto* style = new DrawnTexts;
    header->setStyle(style);
    header->grab();
    const QStringList texts = style->texts;
    header->setStyle(nullptr);
    delete style;
    return texts;
}

const QString kLongServerMessage = QStringLiteral(
    "connection to server on socket \"/var/run/postgresql/.s.PGSQL.5432\" failed: FATAL:  password "
    "authentication failed for user \"sa\" (the server refused the login and closed the connection; "
    "check the login, the password and the server's pg_hba.conf)");

} // namespace

class TestMonitorLayout final : public QObject {
    Q_OBJECT

private slots:
    void longMessageWrapsInPlace_data()
    {
        QTest::addColumn<QString>("labelName");
        QTest::newRow("connection test, tab MS SQL") << QStringLiteral("Label14");
        QTest::newRow("database set-up, tab MS SQL") << QStringLiteral("Label13");
    }

    void longMessageWrapsInPlace()
    {
        QFETCH(QString, labelName);
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        monitor.ui.sevTabStrip1->setCurrentIndex(5);
        QCoreApplication::processEvents();
        const QSize before = monitor.size();
        const int minimumWidth = monitor.minimumSizeHint().width();

        auto* message = monitor.findChild<QLabel*>(labelName);
        QVERIFY(message);
        message->setText(kLongServerMessage);
        QCoreApplication::processEvents();

        QCOMPARE(monitor.size(), before);
        QCOMPARE(monitor.minimumSizeHint().width(), minimumWidth);
        QVERIFY(message->width() < message->fontMetrics().horizontalAdvance(kLongServerMessage));
        QVERIFY2(message->height() >= 2 * message->fontMetrics().lineSpacing(), "the message wraps");
    }

    // A record line is fixed-column text: in column "TK Anlagen Daten" forty characters take the
    // same room whichever they are, as they do not in column "Typ".
    void recordLinesLineUp()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        MonitorClient* client = monitorClientOf(monitor);
        QVERIFY(client);
        client->Timer1_Timer(); // the live grid takes its model
        std::vector<RecordRow> rows;
        for (const char letter : {'i', 'W'})
            for (const int length : {40, 80}) {
                const QString text(length, QLatin1Char(letter));
                rows.push_back({text, text, text});
            }
        client->model()->addRows(rows); // the last one on top

        QTableView* grid = monitor.ui.Grid1;
        // The room forty more of the row's letter take (bearings and margins cancel out).
        auto room = [grid](int longRow, int column) {
            auto width = [grid, column](int row) {
                const QModelIndex index = grid->model()->index(row, column);
                QStyleOptionViewItem option;
                option.initFrom(grid);
                return grid->itemDelegateForIndex(index)->sizeHint(option, index).width();
            };
            return width(longRow) - width(longRow + 1);
        };
        const int wRows = 0, iRows = 2; // "W" x80, "W" x40, "i" x80, "i" x40 from the top
        QCOMPARE(room(iRows, RecordGridModel::DataColumn), room(wRows, RecordGridModel::DataColumn));
        QVERIFY(room(iRows, RecordGridModel::TypeColumn) < room(wRows, RecordGridModel::TypeColumn));
    }

    // Every column made half as wide as its English caption.
    void narrowCarrierColumnsKeepTheCaptionsStart()
    {
        test::CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.folder().copyInstalled(QStringLiteral("adm_engl.ini")));
        QFile settings(f.folder().file(QStringLiteral("rufwerk.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(test::settingsFile({{"Sprache", "44"}}));
        settings.close();
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        QTest::mouseClick(monitor.ui.Coolbar1Button[0], Qt::LeftButton);
        CarrierForm* window = openCarrierWindow();
        QVERIFY(window);
        QCoreApplication::processEvents();

        QStringList captions;
        for (int column = 1; column < window->sevGrid1->columnCount(); ++column)
            captions << window->sevGrid1->horizontalHeaderItem(column)->text();
        QVERIFY(captions.contains(QStringLiteral("Cent / off-peak time")));
        QHeaderView* header = window->sevGrid1->horizontalHeader();
        for (int column = 1; column < window->sevGrid1->columnCount(); ++column)
            header->resizeSection(column, header->fontMetrics().horizontalAdvance(captions[column - 1]) / 2);
        const QStringList painted = paintedCaptions(header);
        int shortened = 0;
        for (const QString& caption : captions) {
            const auto drawn = std::find_if(painted.begin(), painted.end(), [&](const QString& text) {
                return text == caption ||
                       (text.endsWith(QChar(0x2026)) && caption.startsWith(text.chopped(1)));
            });
            QVERIFY2(drawn != painted.end(),
                     qPrintable(caption + " painted as one of: " + painted.join('|')));
            shortened += *drawn != caption;
        }
        QCOMPARE(shortened, captions.size());
        window->close();
    }
};

QTEST_MAIN(TestMonitorLayout)
#include "tst_monitor_layout.moc"
