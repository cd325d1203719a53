// The wide positions table: its order of rows, the texts it works out, what its dialogs read,
// and a poll reaching it.

#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <nlohmann/json.hpp>

#include "core/formats.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/common/ovtappable.h"
#include "ui/common/scopeof.h"
#include "ui/desktop/desktoppositions.h"
#include "ui/desktop/desktoprules.h"
#include "ui/desktop/desktoptable.h"

using namespace ov;

namespace {

const QDateTime kMar7 = QDateTime(QDate(2025, 3, 7), QTime(9, 5), Qt::UTC);

// Each position is a EURUSD one of 0.1 lots. Without an opening time it stands for one the service
// gave no date, which order expects last. The side is left at its default, which reads as BUY in
// texts.
Position pos(const QString& id, std::optional<QDateTime> opened, qint64 profit = 0) {
    Position p;
    p.id = id;
    p.symbol = QStringLiteral("EURUSD");
    p.lots = 0.1;
    p.openPrice = 1.08412;
    p.openedAt = opened;
    p.profit = Money(profit, QStringLiteral("USD"));
    return p;
}

QStringList ids(const QList<Position>& list) {
    QStringList out;
    for (const Position& p : list) out << p.id;
    return out;
}

// The holders the table reads, fed from memory.
struct Feed {
    QList<Position> positions;
    UiPrefs prefs;
    bool readOnly = false;
};
// One feed for the whole program, read anew at each fetch. A test assigns a fresh Feed before it
// builds a scope, or the rows and the readOnly flag of an earlier test would carry over.
Feed& feed() {
    static Feed f;
    return f;
}
// Answers with the feed as it stands and ignores the repository. Changing feed().positions and
// then invalidating positionsProvider is how a test plays a poll.
class FedPositions : public PositionsN {
protected:
    QCoro::Task<QList<Position>> fetch(std::shared_ptr<Repo>) override {
        QList<Position> copy = feed().positions;  // co_return would move from the feed
        co_return copy;
    }
};
class FedMe : public MeN {
protected:
    QCoro::Task<Me> fetch(std::shared_ptr<Repo>) override {
        Me me;
        me.equity = Money(1000000, QStringLiteral("USD"));
        me.floating = Money(0, QStringLiteral("USD"));
        me.margin = Money(12345, QStringLiteral("USD"));
        me.readOnly = feed().readOnly;
        co_return me;
    }
};
// The instruments, as the quotes list gives them in the app.
class FedQuotes : public QuotesN {
protected:
    QCoro::Task<QList<Quote>> fetch(std::shared_ptr<Repo>) override {
        const Json row = Json::parse(
            R"({"id": 1, "symbol": "EURUSD", "bid": 1.08412, "ask": 1.08422, "digits": 5})");
        co_return QList<Quote>{Quote::fromJson(row)};
    }
};
class FedPrefs : public PrefsN {
protected:
    QCoro::Task<UiPrefs> build(Ref) override { co_return UiPrefs(feed().prefs); }
};
class FedSession : public SessionController {
protected:
    QCoro::Task<std::optional<Session>> build(Ref) override {
        Session s;
        s.account.serverCode = QStringLiteral("test");
        s.account.login = QStringLiteral("1");
        co_return s;
    }
};

// Puts the holders above in place of the real ones. The repository is null, which works because
// each fetch here ignores its argument; a holder added to these tests that does use it needs an
// override too. The factories make new holders, so two scopes do not share them, though they do
// share the feed.
std::unique_ptr<Scope> fedScope() {
    return std::make_unique<Scope>(std::vector<Override>{
        sessionProvider.overrideWith([] { return std::make_shared<FedSession>(); }),
        repoProvider.overrideWithValue(std::shared_ptr<Repo>()),
        appActiveProvider.overrideWith([] { return std::make_shared<ValueN<bool>>(false); }),
        positionsProvider.overrideWith([] { return std::make_shared<FedPositions>(); }),
        meProvider.overrideWith([] { return std::make_shared<FedMe>(); }),
        quotesProvider.overrideWith([] { return std::make_shared<FedQuotes>(); }),
        prefsProvider.overrideWith([] { return std::make_shared<FedPrefs>(); }),
    });
}

}  // namespace

class TestDeskPositions : public QObject {
    Q_OBJECT

private slots:
    // Runs before the first test, so the zone is set before a time is turned into local time; the
    // texts expected below are in UTC.
    void initTestCase() { qputenv("TZ", "UTC"); }

    void order_data() {
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<QStringList>("muted");
        QTest::addColumn<QStringList>("rows");
        // 1 oldest ... 4 newest; 5 has no opening time; 6 opened with 3.
        QTest::newRow("newest first, undated last, equal times in the service's order")
            << QStringList() << QStringList() << QStringList{"4", "3", "6", "2", "1", "5"};
        // Pinning splits the rows in two, and each part is sorted by itself: 1 before 5 because
        // undated comes last there too, then 4, 3, 6, 2.
        QTest::newRow("two pinned first, each group newest first")
            << QStringList{"1", "5"} << QStringList() << QStringList{"1", "5", "4", "3", "6", "2"};
        QTest::newRow("muted ids leave the rows")
            << QStringList() << QStringList{"3", "4"} << QStringList{"6", "2", "1", "5"};
        // The same lists also hold symbols for the positions tab. Here they are matched against
        // ids alone, so EURUSD pins and hides nothing although all six rows are EURUSD.
        QTest::newRow("symbols in the lists match no row")
            << QStringList{"EURUSD"} << QStringList{"EURUSD"}
            << QStringList{"4", "3", "6", "2", "1", "5"};
    }
    void order() {
        QFETCH(QStringList, pinned);
        QFETCH(QStringList, muted);
        const QList<Position> open = {pos("1", kMar7),
                                      pos("2", kMar7.addSecs(60)),
                                      pos("3", kMar7.addSecs(120)),
                                      pos("4", kMar7.addSecs(180)),
                                      pos("5", std::nullopt),
                                      pos("6", kMar7.addSecs(120))};
        QTEST(ids(deskRows(open, pinned, muted)), "rows");
    }

    void texts() {
        QCOMPARE(deskWhen(kMar7), QStringLiteral("7 Mar 09:05"));
        QCOMPARE(deskWhen(QDateTime(QDate(2025, 12, 24), QTime(23, 59), Qt::UTC)),
                 QStringLiteral("24 Dec 23:59"));
        // A whole number keeps one decimal; other values show just the decimals they have, without
        // padding to the symbol's digits.
        QCOMPARE(plainNumber(1), QStringLiteral("1.0"));
        QCOMPARE(plainNumber(0.1), QStringLiteral("0.1"));
        QCOMPARE(plainNumber(1.08412), QStringLiteral("1.08412"));
        QCOMPARE(deskCloseQuestion(pos("1", kMar7)), QStringLiteral("BUY 0.1 EURUSD at market?"));
    }

    void equityShare_data() {
        QTest::addColumn<qint64>("profit");
        QTest::addColumn<qint64>("equity");  // -1: no account figures
        QTest::addColumn<QString>("text");   // empty: no line
        QTest::newRow("a loss of 120.00 on 10,000.00")
            << qint64(-12000) << qint64(1000000) << QStringLiteral("1.20% eq");
        QTest::newRow("a gain, the same share")
            << qint64(12000) << qint64(1000000) << QStringLiteral("1.20% eq");
        QTest::newRow("half a hundredth rounds up")
            << qint64(5) << qint64(10000) << QStringLiteral("0.05% eq");
        QTest::newRow("equity 0") << qint64(-12000) << qint64(0) << QString();
        QTest::newRow("no figures") << qint64(-12000) << qint64(-1) << QString();
    }
    void equityShare() {
        QFETCH(qint64, profit);
        QFETCH(qint64, equity);
        QFETCH(QString, text);
        // A negative equity in the table means no figure at all. An equity of 0 is passed on as a
        // real value, and the rule has to turn it down before dividing.
        const auto share = deskEquityShare(Money(profit, QStringLiteral("USD")),
                                           equity < 0 ? std::nullopt : std::optional(equity));
        QCOMPARE(share.value_or(QString()), text);
    }

    void levels_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("price");  // 0: the level removed
        QTest::newRow("a price") << "1.0850" << true << 1.085;
        QTest::newRow("trimmed") << "  1.2 " << true << 1.2;
        QTest::newRow("whole number") << "150" << true << 150.0;
        // Blank is an answer of its own: readable, with no price, which means the level is to be
        // removed. Refused text has no price either, so a caller has to look at readable first.
        QTest::newRow("blank removes") << "" << true << 0.0;
        QTest::newRow("spaces remove") << "   " << true << 0.0;
        QTest::newRow("comma refused") << "1,0850" << false << 0.0;
        QTest::newRow("words refused") << "abc" << false << 0.0;
        // QString's own conversion to double accepts both 1e3 and inf, so these rows need a
        // stricter check of the characters.
        QTest::newRow("exponent refused") << "1e3" << false << 0.0;
        QTest::newRow("inf refused") << "inf" << false << 0.0;
        QTest::newRow("two points refused") << "1.2.3" << false << 0.0;
    }
    void levels() {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(double, price);
        const LevelInput in = readLevel(text);
        QCOMPARE(in.readable, readable);
        QCOMPARE(in.price.value_or(0), price);
    }

    void partial_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("lots");  // 0: nothing happens
        QTest::newRow("half") << "0.25" << 0.25;
        QTest::newRow("as typed, not snapped") << "0.123" << 0.123;
        // An amount has to be above zero and below the 0.5 held to count as partial. The full
        // amount is turned down as well, so it cannot pass as a partial close.
        QTest::newRow("the full lots") << "0.5" << 0.0;
        QTest::newRow("more than held") << "0.6" << 0.0;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("negative") << "-0.1" << 0.0;
        QTest::newRow("comma") << "0,5" << 0.0;
        QTest::newRow("blank") << "" << 0.0;
    }
    void partial() {
        QFETCH(QString, text);
        QFETCH(double, lots);
        QCOMPARE(readPartialLots(text, 0.5).value_or(0), lots);
    }

    void trailing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acts");
        QTest::addColumn<double>("points");  // 0: sent without points
        QTest::addColumn<QString>("report");
        QTest::newRow("200") << "200" << true << 200.0 << "Trailing 200 pts.";
        // The points go out as typed, 150.6; only the report is rounded.
        QTest::newRow("no decimals in the report")
            << "150.6" << true << 150.6 << "Trailing 151 pts.";
        QTest::newRow("0 removes") << "0" << true << 0.0 << "Trailing removed.";
        QTest::newRow("-5 removes") << "-5" << true << 0.0 << "Trailing removed.";
        // Blank does nothing here, unlike a blank level, which removes it. Removing a trailing
        // stop takes a number of 0 or below.
        QTest::newRow("blank does nothing") << "" << false << 0.0 << "";
        QTest::newRow("words do nothing") << "far" << false << 0.0 << "";
    }
    void trailing() {
        QFETCH(QString, text);
        QFETCH(bool, acts);
        QFETCH(double, points);
        QFETCH(QString, report);
        const std::optional<TrailingInput> in = readTrailing(text);
        QCOMPARE(bool(in), acts);
        if (!in) return;
        QCOMPARE(in->points.value_or(0), points);
        QCOMPARE(in->report, report);
    }

    // A poll with new prices repaints the rows in place; one that changes the rows resets them.
    void pollRepaintsInPlace() {
        feed() = Feed();
        for (int i = 0; i < 5; ++i) {
            // Ids 100 to 104 open a minute apart, so the table lists them in reverse: 104 is row 0
            // and 103 row 1. The profits run -1000, -500, 0, 500, 1000 and cancel out, hence the
            // floating text 0.00 below.
            Position p = pos(QString::number(100 + i), kMar7.addSecs(i * 60), -1000 + 500 * i);
            // Odd steps get a stop, 101 and 103, which makes row 0 show the line asking for one
            // and row 1 not.
            p.sl = i % 2 ? std::optional(1.08) : std::nullopt;
            feed().positions << p;
        }
        auto scope = fedScope();
        QWidget window;
        setScope(&window, scope.get());
        window.resize(900, 600);
        auto* table = new DesktopPositions(*scope, &window);
        table->resize(900, 600);
        window.show();
        QTRY_COMPARE(table->model()->rowCount(), 5);
        QCOMPARE(table->model()->row(0).position.id, QStringLiteral("104"));
        QTRY_COMPARE(table->summaryText(), QStringLiteral("5 open · margin 123.45"));
        QCOMPARE(table->floatingText(), QStringLiteral("Floating 0.00"));
        QVERIFY(table->hiddenText().isEmpty());
        QVERIFY(table->model()->row(0).noStopLine);
        QVERIFY(!table->model()->row(1).noStopLine);

        const int resets = table->model()->resets();
        QSignalSpy changed(table->model(), &QAbstractItemModel::dataChanged);
        for (Position& p : feed().positions) p.currentPrice = 1.09;
        scope->invalidate(positionsProvider);
        // The prices of five rows change but must arrive as a single dataChanged, with the reset
        // count unmoved. A reset would make the view lay out all its rows again for a mere change
        // of price.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(table->model()->resets(), resets);
        QCOMPARE(table->model()->row(0).position.currentPrice, std::optional(1.09));

        // A stop loss set changes the row's height: laid out again.
        feed().positions[0].sl = 1.07;
        scope->invalidate(positionsProvider);
        QTRY_COMPARE(table->model()->resets(), resets + 1);

        // Selecting shows the bar; tapping again clears it.
        table->tapRow(0);
        QVERIFY(table->actionBar()->isVisible());
        QCOMPARE(table->selectedId(), std::optional<QString>(QStringLiteral("104")));
        QVERIFY(table->barButton(QStringLiteral("Pin")));
        table->tapRow(0);
        QVERIFY(!table->actionBar()->isVisible());

        // A selected position that closes takes the bar with it, the id stays.
        table->tapRow(1);
        // Index 3 of the feed is id 103, the row just tapped, because the feed runs oldest first
        // and the table newest first.
        feed().positions.removeAt(3);
        scope->invalidate(positionsProvider);
        QTRY_VERIFY(!table->actionBar()->isVisible());
        QCOMPARE(table->selectedId(), std::optional<QString>(QStringLiteral("103")));
        delete table;
    }

    void viewOnlyOffersNoAction() {
        feed() = Feed();
        feed().readOnly = true;
        feed().positions << pos("7", kMar7);
        auto scope = fedScope();
        QWidget window;
        setScope(&window, scope.get());
        auto* table = new DesktopPositions(*scope, &window);
        table->resize(900, 600);
        window.show();
        QTRY_COMPARE(table->model()->rowCount(), 1);
        // The flag arrives with the account figures, by a fetch separate from the positions, so a
        // row can be there before it; the checks below need both.
        QTRY_VERIFY(table->readOnly());
        QVERIFY(!table->model()->row(0).actions);
        // The position has no stop, but the line that asks for one is an action too and stays away
        // in a view-only account.
        QVERIFY(!table->model()->row(0).noStopLine);
        QVERIFY(table->list()->partRect(0, DeskPart::close).isEmpty());
        table->tapRow(0);
        QVERIFY(!table->actionBar()->isVisible());
        delete table;
    }
};

QTEST_MAIN(TestDeskPositions)
#include "tst_deskpositions.moc"
