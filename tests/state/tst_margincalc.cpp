// The margin calculator's rules: currency pairs, contract sizes, the USD conversion, the figures
// for one quote, side, volume and leverage, the after-trade rows and the quote shown.

#include <QTest>

#include "state/margincalc.h"

using namespace ov;
using calc::Tone;

namespace {

// kind and id have defaults, so a test that finds its quote by symbol can leave them out. The
// contract size is not set here, because the calculator derives it from the symbol and the class.
Quote quote(const QString& symbol, double bid, double ask, int digits,
            const QString& kind = QString(), qint64 id = 0) {
    Quote q;
    q.id = id;
    q.symbol = symbol;
    q.bid = bid;
    q.ask = ask;
    q.digits = digits;
    q.assetClass = kind;
    return q;
}

// A market with a direct, an inverse and a cross route to USD, and one pair without any.
QList<Quote> market() {
    // The mid prices come to round numbers, 1.1 for EURUSD, 1.27 for GBPUSD and 150 for USDJPY,
    // and the USD amounts expected in figures_data() are worked out from them. selection() relies
    // on the ids. Nothing here leads from AUD or NZD to USD, and the row without a conversion
    // depends on that, so adding such a pair would break it.
    return {quote("EURUSD", 1.0999, 1.1001, 5, "forex", 1),
            quote("GBPUSD", 1.2699, 1.2701, 5, "forex", 2),
            quote("USDJPY", 149.99, 150.01, 3, "forex", 3),
            quote("EURGBP", 0.8659, 0.8661, 5, "forex", 4),
            quote("XAUUSD", 1999.5, 2000, 2, "metal", 5),
            quote("BTCUSD", 49990, 50000, 2, "crypto", 6),
            quote("AUDNZD", 1.0899, 1.0901, 5, "forex", 7)};
}

// Amounts are in hundredths, so 1000000 stands for 10,000.00. The currency can be replaced to get
// an account that is not in USD. The call level of 100 is what the 200% warning limit in
// afterTrade_data() is derived from.
Me usdAccount(qint64 equity, qint64 margin, QString currency = QStringLiteral("USD")) {
    Me me;
    me.currency = currency;
    me.equity = Money(equity, currency);
    me.margin = Money(margin, currency);
    me.freeMargin = Money(equity - margin, currency);
    me.marginCall = 100;
    return me;
}

}  // namespace

// The slots ending in _data fill a table, and Qt Test runs the slot of the same name once for each
// row. The column names have to match those given to QFETCH, and the column types those streamed
// into the rows.
class TestMarginCalc : public QObject {
    Q_OBJECT

private slots:
    void currencyPairs_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("pair");
        QTest::newRow("EURUSD") << "EURUSD" << true;
        QTest::newRow("USDCNH") << "USDCNH" << true;
        QTest::newRow("GBPNGN") << "GBPNGN" << true;
        // Both halves are known codes, and nothing requires them to differ.
        QTest::newRow("USDUSD") << "USDUSD" << true;
        QTest::newRow("XAUUSD") << "XAUUSD" << false;
        // A broker-style suffix makes the symbol something other than two codes of three letters,
        // so it does not count as a pair.
        QTest::newRow("EURUSD.m") << "EURUSD.m" << false;
        QTest::newRow("lower case") << "eurusd" << false;
        QTest::newRow("empty") << "" << false;
    }
    void currencyPairs() {
        QFETCH(QString, symbol);
        QFETCH(bool, pair);
        QCOMPARE(isFx(symbol), pair);
        // The number of known codes is pinned, so adding or removing one has to be matched here.
        QCOMPARE(kCurrencyCodes.size(), size_t(21));
    }

    void contractSizes_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("size");
        QTest::newRow("gold") << "XAUUSD"
                              << "metal" << 100.0;
        // The lower-case symbol still gets silver's size, so the match on the name ignores case.
        QTest::newRow("silver") << "xagusd"
                                << "metal" << 5000.0;
        QTest::newRow("platinum") << "XPTUSD"
                                  << "metal" << 100.0;
        QTest::newRow("palladium") << "XPDUSD"
                                   << "metal" << 100.0;
        QTest::newRow("natural gas") << "NATGAS"
                                     << "energy" << 10000.0;
        QTest::newRow("gas short") << "XNGAS"
                                   << "energy" << 10000.0;
        QTest::newRow("oil") << "USOIL"
                             << "energy" << 1000.0;
        // With no asset class given, the oil size has to come from the symbol alone, as it does
        // for WTI below.
        QTest::newRow("brent") << "UKBRENT"
                               << "" << 1000.0;
        QTest::newRow("wti") << "WTI"
                             << "" << 1000.0;
        QTest::newRow("crypto") << "BTCUSD"
                                << "Crypto" << 1.0;
        QTest::newRow("index") << "US500"
                               << "index" << 1.0;
        QTest::newRow("pair") << "EURUSD"
                              << "" << 100000.0;
        // isFx() rejects lower case, yet this symbol gets the pair size, so contractSizeFor()
        // cannot pass the symbol to it unchanged.
        QTest::newRow("pair in lower case") << "gbpjpy"
                                            << "" << 100000.0;
        // A symbol that fits no other rule falls back to one unit per lot.
        QTest::newRow("other") << "AAPL"
                               << "equity" << 1.0;
    }
    void contractSizes() {
        QFETCH(QString, symbol);
        QFETCH(QString, kind);
        QFETCH(double, size);
        Quote q = quote(symbol, 1, 1, 2, kind);
        q.contractSize = 7;  // never used by the calculator
        QCOMPARE(calc::contractSizeFor(q), size);
    }

    void directPairWinsOverInverse() {
        const QList<Quote> quotes = {quote("USDEUR", 0.8, 0.8, 5), quote("EURUSD", 1.25, 1.25, 5)};
        QCOMPARE(calc::toUsd("EUR", quotes, 100).value(), 125.0);
        // USD needs no conversion, so the amount comes back as it is, even with an empty list of
        // quotes.
        QCOMPARE(calc::toUsd("USD", {}, 3).value(), 3.0);
        // A pair quoted at zero cannot be divided by, so the result is empty instead of infinite.
        QCOMPARE(calc::toUsd("JPY", {quote("USDJPY", 0, 0, 3)}, 100), std::optional<double>());
        // The inverse route divides, 300 / 150 = 2, and finds the pair although its symbol is in
        // lower case.
        QCOMPARE(calc::toUsd("JPY", {quote("usdjpy", 150, 150, 3)}, 300).value(), 2.0);
    }

    void figures_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("sell");
        QTest::addColumn<QString>("lots");
        QTest::addColumn<QString>("leverage");
        QTest::addColumn<QStringList>("shown");  // price label, price, contract, notional,
                                                 // point value, margin
        const QString d = QStringLiteral("—");
        // The notional uses the ask, 1.1001 × 100,000 = 110,010.00. The margin of a currency pair
        // does not: it takes 100,000 EUR at the mid rate of 1.1 and divides by 100, which gives
        // 1,100.00 and not 1,100.10.
        QTest::newRow("direct") << "EURUSD" << false << "1.00"
                                << "100"
                                << QStringList{"Price (ask)",      "1.10010",    "100,000",
                                               "≈ 110,010.00 USD", "≈ 1.00 USD", "≈ 1,100.00 USD"};
        // Metals take their margin from the notional: 2000 × 100 × 0.5 = 100,000.00, divided by
        // 100. One point is 0.01, so it is worth 0.01 × 100 × 0.5 = 0.50.
        QTest::newRow("metal") << "XAUUSD" << false << "0.5"
                               << "100"
                               << QStringList{"Price (ask)",      "2000.00",    "100",
                                              "≈ 100,000.00 USD", "≈ 0.50 USD", "≈ 1,000.00 USD"};
        // A sell is priced at the bid. 149.99 × 100,000 is 14,999,000 JPY, and divided by the mid
        // of 150 that is 99,993.33 USD. The base is already USD, so the margin is exactly 100,000
        // / 100.
        QTest::newRow("inverse, sell")
            << "USDJPY" << true << "1"
            << "100" << QStringList{"Price (bid)",     "149.990",    "100,000",
                                    "≈ 99,993.33 USD", "≈ 0.67 USD", "≈ 1,000.00 USD"};
        // The notional is in GBP and is converted through GBPUSD: 86,610 × 1.27 = 109,994.70. The
        // margin converts the base instead, through EURUSD. The spaces around the leverage check
        // that it is trimmed before it is read.
        QTest::newRow("cross") << "EURGBP" << false << "1.00"
                               << " 100 "
                               << QStringList{"Price (ask)",      "0.86610",    "100,000",
                                              "≈ 109,994.70 USD", "≈ 1.27 USD", "≈ 1,100.00 USD"};
        // Price and contract size need no conversion and are still shown, while the three USD
        // figures fall back to a dash.
        QTest::newRow("no quote for the conversion")
            << "AUDNZD" << false << "1.00"
            << "100" << QStringList{"Price (ask)", "1.09010", "100,000", d, d, d};
        QTest::newRow("crypto") << "BTCUSD" << false << "2"
                                << "10"
                                << QStringList{"Price (ask)",      "50000.00",   "1",
                                               "≈ 100,000.00 USD", "≈ 0.02 USD", "≈ 10,000.00 USD"};
        // The comma is a thousands separator and not a decimal sign, so this is one thousand lots.
        QTest::newRow("thousands comma")
            << "EURUSD" << false << "1,000"
            << "100" << QStringList{"Price (ask)",          "1.10010",        "100,000",
                                    "≈ 110,010,000.00 USD", "≈ 1,000.00 USD", "≈ 1,100,000.00 USD"};
        // More than two decimals are refused, not rounded, so no figure appears for a volume the
        // user did not type.
        QTest::newRow("three decimals")
            << "EURUSD" << false << "1.005"
            << "100" << QStringList{"Price (ask)", "1.10010", "100,000", d, d, d};
        QTest::newRow("letters") << "EURUSD" << false << "one"
                                 << "100"
                                 << QStringList{"Price (ask)", "1.10010", "100,000", d, d, d};
        QTest::newRow("no lots") << "EURUSD" << false << "0"
                                 << "100"
                                 << QStringList{"Price (ask)", "1.10010", "100,000", d, d, d};
        QTest::newRow("leverage 0")
            << "EURUSD" << false << "1"
            << "0" << QStringList{"Price (ask)", "1.10010", "100,000", d, d, d};
        QTest::newRow("leverage not whole")
            << "EURUSD" << false << "1"
            << "1.5" << QStringList{"Price (ask)", "1.10010", "100,000", d, d, d};
    }
    void figures() {
        QFETCH(QString, symbol);
        QFETCH(bool, sell);
        QFETCH(QString, lots);
        QFETCH(QString, leverage);
        QFETCH(QStringList, shown);
        const QList<Quote> quotes = market();
        // The result is dereferenced without a check, so each symbol in the table has to be
        // present in market().
        const Quote q = *calc::findQuote(quotes, symbol);
        const calc::MarginFigures f =
            calc::marginFigures(q, quotes, sell ? Side::sell : Side::buy, lots, leverage, {});
        QCOMPARE((QStringList{f.priceLabel, f.priceText, f.contractText, f.notionalText,
                              f.pointText, f.marginText}),
                 shown);
        // No account is passed in, so there is nothing to work out the after-trade rows from, even
        // where the margin itself is known.
        QCOMPARE(f.freeAfterText, QStringLiteral("—"));
        QCOMPARE(f.levelAfterText, QStringLiteral("—"));
    }

    void afterTrade_data() {
        QTest::addColumn<QString>("lots");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("free");
        QTest::addColumn<int>("freeTone");
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("levelTone");
        // XAUUSD at 2000 and 1:100: each lot needs 2,000.00 of margin; equity 10,000.00.
        QTest::newRow("at twice the call level")
            << "2.5"
            << "USD"
            << "≈ 5,000.00 USD" << int(Tone::text) << "200%" << int(Tone::warning);
        QTest::newRow("above it") << "2"
                                  << "USD"
                                  << "≈ 6,000.00 USD" << int(Tone::text) << "250%"
                                  << int(Tone::text);
        // The margin of 12,000.00 exceeds the equity, so the free margin turns negative and takes
        // the down tone. The level is 10,000 / 12,000 = 83.3%, shown without decimals.
        QTest::newRow("more than is free")
            << "6"
            << "USD"
            << "≈ −2,000.00 USD" << int(Tone::down) << "83%" << int(Tone::warning);
        QTest::newRow("no margin") << "abc"
                                   << "USD"
                                   << "—" << int(Tone::text) << "—" << int(Tone::text);
        // The margin is in USD and the account is not, so both rows show a dash; amounts in
        // different currencies are not subtracted.
        QTest::newRow("account in euros") << "2"
                                          << "EUR"
                                          << "—" << int(Tone::text) << "—" << int(Tone::text);
    }
    void afterTrade() {
        QFETCH(QString, lots);
        QFETCH(QString, currency);
        QFETCH(QString, free);
        QFETCH(int, freeTone);
        QFETCH(QString, level);
        QFETCH(int, levelTone);
        const QList<Quote> quotes = market();
        const calc::MarginFigures f =
            calc::marginFigures(*calc::findQuote(quotes, "XAUUSD"), quotes, Side::buy, lots, "100",
                                usdAccount(1000000, 0, currency));
        QCOMPARE(f.freeAfterText, free);
        // Tones travel through the table as int, so the results are cast the same way before
        // comparing.
        QCOMPARE(int(f.freeAfterTone), freeTone);
        QCOMPARE(f.levelAfterText, level);
        QCOMPARE(int(f.levelAfterTone), levelTone);
    }

    void selection() {
        const QList<Quote> quotes = market();
        // The first id wins over the second when its quote exists.
        QCOMPARE(calc::selectedQuote(quotes, 5, 1)->symbol, QStringLiteral("XAUUSD"));
        QCOMPARE(calc::selectedQuote(quotes, std::nullopt, 3)->symbol, QStringLiteral("USDJPY"));
        // An unknown first id does not fall through to the second: the result is EURUSD and not
        // USDJPY, which has id 3.
        QCOMPARE(calc::selectedQuote(quotes, 99, 3)->symbol, QStringLiteral("EURUSD"));
        QCOMPARE(calc::selectedQuote(quotes, std::nullopt, std::nullopt)->symbol,
                 QStringLiteral("EURUSD"));
        // With no quotes there is no fallback either, so callers have to expect an empty result.
        QVERIFY(!calc::selectedQuote({}, 1, 1));
    }
};

// The class is declared in this source file and not in a header, so the moc output has to be
// included after it.
QTEST_MAIN(TestMarginCalc)
#include "tst_margincalc.moc"
