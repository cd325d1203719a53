// Prices read as the instrument writes them, against the local trading service: a pending order
// ticket opens on a price its own rule takes, and its hint and its refusal name the same limit.

#include <QAbstractButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "broker.h"
#include "core/formats.h"
#include "e2eapp.h"
#include "e2ereceived.h"
#include "gestures.h"
#include "main.h"
#include "market.h"
#include "service.h"
#include "state/live.h"
#include "state/session.h"
#include "toasts.h"
#include "ui/chart/charttab.h"
#include "ui/common/ovsheet.h"
#include "ui/trade/ordersheet.h"
#include "ui/trade/ticketpanel.h"
#include "ui/trade/tradewidgets.h"
#include "widgetfind.h"

using namespace ov;

// The condition is evaluated again while events are processed, for up to 20 seconds. On failure
// the macro returns from the function it stands in, which for a lambda is the lambda alone.
#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 20000)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 20000)

// The rows share one signed-in window and one service, so each row closes its sheets and leaves
// the bid as it found it.
class TestPriceTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_service = test::startLocalService(m_home);
        QVERIFY(m_service->port() > 0);
        // Expected prices are worked out from the service's quotes, so these must move only when a
        // test calls setBid.
        m_service->broker().setFeedPaused(true);
        m_window = std::make_unique<QMainWindow>();
        QVERIFY(test::startSignedIn(*m_window, m_registry, *m_service, m_home, 20000));
        m_scope = appScope();
        QVERIFY(m_scope);
        WAIT_VERIFY((m_chart = test::findWidget<ChartTab>(m_window.get())));
    }

    void cleanupTestCase() {
        // The window goes first, while the service it talks to still exists.
        m_window.reset();
        m_service.reset();
    }

    // Each pending kind opens one point inside its rule, which the Place button then takes.
    void pendingTicketOpensOnAnAcceptedPrice_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("points");  // from the ask (buy kinds) or the bid (sell kinds)
        QTest::newRow("Buy Limit") << int(OrderKind::buyLimit) << -1;
        QTest::newRow("Buy Stop") << int(OrderKind::buyStop) << 1;
        QTest::newRow("Sell Limit") << int(OrderKind::sellLimit) << 1;
        QTest::newRow("Sell Stop") << int(OrderKind::sellStop) << -1;
    }
    void pendingTicketOpensOnAnAcceptedPrice() {
        QFETCH(int, kind);
        QFETCH(int, points);
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        const OrderKind k = OrderKind(kind);
        // Prices are whole points of 1/100000. A Buy Limit with the ask at 112345 and points -1
        // gives 112344, shown as 1.12344.
        const qint64 reference =
            isBuyKind(k) ? m_service->market().ask(eur->id) : m_service->market().bid(eur->id);
        showOrderSheet(m_chart, eur->id, k);
        TicketPanel* ticket = nullptr;
        WAIT_VERIFY((ticket = test::findWidget<TicketPanel>(m_window.get())));
        QVERIFY(test::waitForSheet(m_window.get()));
        QCOMPARE(ticket->priceField()->text(), fmtPrice(double(reference + points) / 100000, 5));
        // Turns null when the ticket is destroyed. Waiting for that keeps the next row's
        // findWidget from picking up this ticket.
        const QPointer<TicketPanel> gone(ticket);
        for (OvSheet* sheet : OvSheet::openSheets(m_window.get())) sheet->dismiss();
        WAIT_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty() && !gone);
    }

    // A Buy Limit the rule refuses names the limit the Place button shows at that moment, also
    // when the ask moved down while the question was open; nothing goes to the service then.
    void pendingRefusalNamesTheLimitShown_data() {
        QTest::addColumn<bool>("whileAsking");
        QTest::newRow("refused at the tap") << false;
        QTest::newRow("the ask moved while asking") << true;
    }
    void pendingRefusalNamesTheLimitShown() {
        QFETCH(bool, whileAsking);
        const ls::Instrument* eur = m_service->market().findSymbol("EURUSD");
        QVERIFY(eur);
        const qint64 bid = m_service->market().bid(eur->id);
        // The ticket opens on the quote the terminal holds: the service's.
        WAIT_VERIFY(clientBid(eur->id) == double(bid) / 100000);
        showOrderSheet(m_chart, eur->id, OrderKind::buyLimit);
        TicketPanel* ticket = nullptr;
        WAIT_VERIFY((ticket = test::findWidget<TicketPanel>(m_window.get())));
        QVERIFY(test::waitForSheet(m_window.get()));
        // A guarded pointer, since the button can go away with its ticket; the check after the
        // toast relies on it being null then.
        const QPointer<SideButton> place(static_cast<SideButton*>(ticket->placeButton()));
        // Lowers the bid by 20 points, then waits for the button to name the new ask, so the
        // terminal has taken the quote before the test goes on.
        auto moveDown = [&] {
            QVERIFY(m_service->setBid("EURUSD", double(bid - 20) / 100000));
            const QString limit = fmtPrice(double(m_service->market().ask(eur->id)) / 100000, 5);
            WAIT_COMPARE(place->line(), QStringLiteral("Must be below ") + limit);
        };
        if (!whileAsking) {
            // The typed price is 100 points above the old bid, so 120 above the new one, which
            // puts it over the ask while the spread is narrower than that.
            moveDown();
            ticket->priceField()->setText(fmtPrice(double(bid + 100) / 100000, 5));
        }
        const size_t before = m_service->received().size();
        place->click();
        if (whileAsking) {
            // The ticket and the question over it make two sheets, the question last. The price is
            // still the one the ticket opened on, one point under the old ask; with an unchanged
            // spread, a 20-point drop leaves it 19 points above the new ask.
            WAIT_COMPARE(OvSheet::openSheets(m_window.get()).size(), 2);
            OvSheet* question = OvSheet::openSheets(m_window.get()).back();
            moveDown();
            auto* yes = question->findChild<QAbstractButton*>(QStringLiteral("confirmAccept"));
            QVERIFY(yes);
            yes->click();
        }
        WAIT_VERIFY(!test::toastText(m_window.get()).isEmpty());
        QVERIFY2(place, "the order was placed");
        // The limit is cut from the button's own text, so the toast is held to what the trader
        // sees.
        const QString limit = place->line().mid(QStringLiteral("Must be below ").size());
        QCOMPARE(
            test::toastText(m_window.get()),
            QStringLiteral("A Buy Limit must be below the ask (") + limit + QStringLiteral(")."));
        QVERIFY(!test::receivedSince(*m_service, before, "POST /api/t/v1/orders"));
        const QPointer<TicketPanel> gone(ticket);
        for (OvSheet* sheet : OvSheet::openSheets(m_window.get())) sheet->dismiss();
        WAIT_VERIFY(OvSheet::openSheets(m_window.get()).isEmpty() && !gone);
        QVERIFY(m_service->setBid("EURUSD", double(bid) / 100000));
        // A toast left over would satisfy the next row's wait for one before its own refusal.
        WAIT_VERIFY(test::toastText(m_window.get()).isEmpty());
    }

private:
    // Gives 0 while quotes have no value or lack this id, so a wait for a real bid keeps going.
    double clientBid(qint64 id) const {
        for (const Quote& q : vo(m_scope->read(quotesProvider)).value_or(QList<Quote>{}))
            if (q.id == id) return q.bid;
        return 0;
    }

    // Members are destroyed in reverse order, so the registry outlives the window started with it.
    PlatformRegistry m_registry;
    QTemporaryDir m_home;
    std::unique_ptr<ls::LocalService> m_service;
    std::unique_ptr<QMainWindow> m_window;
    Scope* m_scope = nullptr;
    // Owned by the window, and not to be used after the window is reset.
    ChartTab* m_chart = nullptr;
};

QTEST_MAIN(TestPriceTexts)
#include "tst_pricetexts.moc"
