/*
 * Checks the readers that take typed values out of JSON whose field names and types vary. The
 * field readers get a list of maps and a list of alias keys, look for the first value that is
 * present, and then convert it, treat it as missing or raise a WireError whose text is compared.
 * The global operator new and delete are replaced here, so plain C++ allocations in the whole
 * process are counted, and readersDoNotAllocate compares the count before and after a run of
 * reads. initTestCase fixes the time zone before the other slots run, which the expected times of
 * texts without a zone rely on.
 */
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>

#include "core/wire.h"

using namespace ov;

// Counts operator new (std::string, std::vector; Qt's containers allocate with malloc) so that the
// hot readers can be held to building no key or number texts. External linkage, so that the
// optimiser cannot conclude the calls under test leave it unchanged.
extern std::atomic<long> g_allocations;
// Initialised at compile time, so it already works for allocations made by the constructors of
// other globals. It only ever grows; users compare two readings.
std::atomic<long> g_allocations{0};

namespace {

// The common part of the four operator new forms. It returns null on failure and leaves it to the
// caller to throw or to pass the null on.
void* countedAlloc(std::size_t size) noexcept {
    ++g_allocations;
    // malloc(0) may return null, which would look like a failure, while operator new must return a
    // usable pointer for size 0. Hence at least one byte is asked for.
    return std::malloc(size ? size : 1);
}

}  // namespace

// Every plain form is replaced so that each allocation is paired with its own release.
void* operator new(std::size_t size) {
    // The throwing forms may not return null, so a failed malloc becomes std::bad_alloc.
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
// The nothrow forms report failure by returning null, which is just what countedAlloc gives.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAlloc(size);
}
// Memory from the forms above comes from malloc, so it has to go back through free; free accepts
// null, as operator delete must.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The compiler may call the sized forms when it knows the size. free does not need it, so it is
// ignored.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

// Unlike the parser in the theme tests this one takes strict JSON with double quotes, hence the
// raw string literals in the rows.
Json parse(const QByteArray& text) {
    return Json::parse(text.toStdString());
}

// The message of the WireError that f raises, or "(no error)".
template <typename F>
QString wireError(F&& f) {
    try {
        f();
    } catch (const WireError& e) {
        // WireError carries its text twice, as a QString and through what(). Both must agree, so
        // each test of a message checks this as well.
        if (QString::fromStdString(e.what()) != e.message())
            return QStringLiteral("(what differs)");
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Milliseconds since 1970 for a moment given in UTC. Rows with local times use it to state the
// expected instant without relying on the zone conversion under test.
qint64 utcMs(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

}  // namespace

class TestWire : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot with this name once, before the others. Texts without a zone are read
    // as local time, so the zone must be fixed: Berlin is one hour ahead of UTC in winter and two
    // in summer. tzset makes the C library take up the new TZ value.
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    // The search goes map by map, and within a map alias by alias. A value that is null counts as
    // absent, and the search goes on.
    void pick_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QByteArray>("nested");
        QTest::addColumn<QByteArray>("expected");  // the value's JSON, or empty for nothing
        // All aliases are tried in the row before the nested map is looked at: "b" in the row
        // gives 1 although the nested map has the first alias, "a".
        QTest::newRow("row's second alias beats nested's first") << R"({"b":1})"_qba
                                                                 << R"({"a":2})"_qba
                                                                 << "1"_qba;
        QTest::newRow("alias order, not member order") << R"({"b":2,"a":1})"_qba
                                                       << R"({})"_qba
                                                       << "1"_qba;
        QTest::newRow("null is missing") << R"({"a":null,"b":3})"_qba
                                         << R"({})"_qba
                                         << "3"_qba;
        QTest::newRow("null falls through to nested") << R"({"a":null})"_qba
                                                      << R"({"a":4})"_qba
                                                      << "4"_qba;
        // pick does not look at the type: an object or a false is a value like any other and ends
        // the search. Converting it or turning it down is up to the readers built on top.
        QTest::newRow("objects are values") << R"({"a":{"x":1}})"_qba
                                            << R"({"a":5})"_qba
                                            << R"({"x":1})"_qba;
        QTest::newRow("false is a value") << R"({"a":false})"_qba
                                          << R"({"a":true})"_qba
                                          << "false"_qba;
        QTest::newRow("nested only") << R"({"c":1})"_qba
                                     << R"({"b":"x"})"_qba
                                     << R"("x")"_qba;
        // The list contains an object with the key "a", but only a map itself is searched, not its
        // elements.
        QTest::newRow("a list is no map") << R"([{"a":1}])"_qba
                                          << R"({"b":6})"_qba
                                          << "6"_qba;
        QTest::newRow("nothing") << R"({"c":1})"_qba
                                 << R"({"d":null})"_qba
                                 << ""_qba;
    }
    void pick() {
        QFETCH(QByteArray, row);
        QFETCH(QByteArray, nested);
        QFETCH(QByteArray, expected);
        const Json r = parse(row);
        const Json n = parse(nested);
        // The null pointer in the middle must be skipped, so callers can pass the result of sub()
        // without testing it first.
        const Json* v = ov::pick({&r, nullptr, &n}, {"a", "b"});
        if (expected.isEmpty()) {
            // An empty text can stand for no value because no JSON value has an empty form.
            QVERIFY(!v);
        } else {
            QVERIFY(v);
            // Both sides are parsed and written out again, so the spacing used in the data does
            // not matter.
            QCOMPARE(QByteArray::fromStdString(v->dump()),
                     QByteArray::fromStdString(parse(expected).dump()));
        }
    }

    void pickPointsIntoTheMap() {
        const Json row = parse(R"({"id":"x1"})");
        // Compares addresses and not contents: the result points into row, so it can be used only
        // as long as row exists and is not changed.
        QCOMPARE(ov::pick({&row}, {"id"}), &row["id"]);
        QVERIFY(!ov::pick({nullptr}, {"id"}));
        // The same search with a list of maps built at run time, as nestedMapsFeedPick does, and
        // with the keys in a named array.
        const std::vector<const Json*> maps{nullptr, &row};
        static constexpr std::array<std::string_view, 2> keys{"uid", "id"};
        QCOMPARE(ov::pick(maps, keys), &row["id"]);
    }

    void readersDoNotAllocate() {
        // Both rows are built before the count is read, since parsing allocates. The numbers come
        // as numbers and as texts, so that reading from text is covered too.
        const Json row =
            parse(R"({"symbol":"EURUSD","bid":1.08765,"ask":"1.08775","digits":5,"lots":"12.6",)"
                  R"("tradable":true,"flag":"1","quote":{"last":1.1},"opened":1700000000,)"
                  R"("contract_size_in_base_units":100000})");
        const Json nested = parse(R"({"spread":12})");
        const long before = g_allocations.load();
        double sum = 0;
        // One round adds 12 + 1.08765 + 1.08775 + 5 + 13 + 2 + 1 + 100000, where the 13 is "12.6"
        // rounded. Adding the results up makes use of each call.
        for (int i = 0; i < 100; ++i) {
            // "price" is in neither map, so the search passes through both rows for one alias and
            // a miss is covered along with the hit.
            sum += ov::pick({&row, &nested}, {"price", "spread"})->get<int>();
            sum += ov::numOrNull({&row}, {"bid"}).value_or(0);
            sum += ov::numOrNull({&row}, {"ask"}).value_or(0);
            sum += double(ov::intOrNull({&row}, {"digits"}).value_or(0));
            sum += double(ov::intOrNull({&row}, {"lots"}).value_or(0));
            sum += ov::boolOr({&row}, {"tradable"}) + ov::boolOr({&row}, {"flag"});
            sum += ov::sub(&row, {"quote"}) ? 1 : 0;
            // Keys longer than a short-string buffer would show any key text being built.
            sum += ov::numOrNull({&nested, &row}, {"contract_size_in_lots_when_known",
                                                   "contract_size_in_base_units"})
                       .value_or(0);
        }
        // Over 100 rounds the count must not move at all, so no read may build a std::string or a
        // std::vector, not even for an alias that misses.
        QCOMPARE(g_allocations.load() - before, 0L);
        QVERIFY(sum > 0);
        // The counter is live: a list result does allocate.
        QCOMPARE(ov::nestedMaps(row).size(), size_t(1));
        QVERIFY(g_allocations.load() > before);
    }

    // A null QString in the text column marks a value without a text form. The "" of the empty
    // text row is not null, so an empty text counts as present and does not bring in the fallback.
    void str_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text");  // empty: no text form, the fallback is used
        QTest::addColumn<QString>("kind");
        QTest::newRow("integer") << "7"_qba
                                 << "7"
                                 << "integer";
        QTest::newRow("negative integer") << "-3"_qba
                                          << "-3"
                                          << "integer";
        // This is 2^64 - 1, which does not fit a signed number, yet all its digits must be kept.
        QTest::newRow("beyond signed 64 bits") << "18446744073709551615"_qba
                                               << "18446744073709551615"
                                               << "integer";
        // A float stays recognisable as one: 7.0 keeps its ".0" and does not turn into the text of
        // the integer 7.
        QTest::newRow("whole float") << "7.0"_qba
                                     << "7.0"
                                     << "floating-point number";
        QTest::newRow("float") << "1.5"_qba
                               << "1.5"
                               << "floating-point number";
        QTest::newRow("shortest round trip") << "0.1"_qba
                                             << "0.1"
                                             << "floating-point number";
        QTest::newRow("exponent written whole") << "1e5"_qba
                                                << "100000.0"
                                                << "floating-point number";
        QTest::newRow("negative zero") << "-0.0"_qba
                                       << "-0.0"
                                       << "floating-point number";
        // Large floats switch to an exponent: 1e5 is written out as 100000.0, but 1e21 is not.
        QTest::newRow("huge float") << "1e21"_qba
                                    << "1e+21"
                                    << "floating-point number";
        // The exponent has no leading zero: "e-7", not "e-07".
        QTest::newRow("tiny float") << "1.5e-7"_qba
                                    << "1.5e-7"
                                    << "floating-point number";
        QTest::newRow("true") << "true"_qba
                              << "true"
                              << "truth value";
        QTest::newRow("false") << "false"_qba
                               << "false"
                               << "truth value";
        QTest::newRow("text") << R"("EURUSD")"_qba
                              << "EURUSD"
                              << "text";
        QTest::newRow("unicode text")
            << R"("Gold \u20ac")"_qba << QString::fromUtf8("Gold €") << "text";
        QTest::newRow("empty text") << R"("")"_qba
                                    << ""
                                    << "text";
        // Objects and lists have no text form, so for the text readers they are the same as a
        // missing value.
        QTest::newRow("object") << R"({"a":1})"_qba << QString() << "object";
        QTest::newRow("list") << "[1]"_qba << QString() << "list";
    }
    void str() {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QFETCH(QString, kind);
        const Json row{{"v", parse(value)}};
        QCOMPARE(kindName(row["v"]), kind);
        // Tells null from empty; isEmpty() would put the empty text among the values without a
        // text form.
        const bool hasText = !text.isNull();
        QCOMPARE(scalarText(row["v"]).has_value(), hasText);
        // The readers must agree with scalarText on which values have a text form.
        QCOMPARE(ov::strOrNull({&row}, {"v"}).has_value(), hasText);
        if (hasText) {
            QCOMPARE(*scalarText(row["v"]), text);
            QCOMPARE(ov::str({&row}, {"v"}), text);
            QCOMPARE(*ov::strOrNull({&row}, {"v"}), text);
            QCOMPARE(ov::str({&row}, {"v"}, QStringLiteral("fb")), text);
        } else {
            // The fallback is used only when there is no text; the branch above shows that a
            // readable value wins over it.
            QCOMPARE(ov::str({&row}, {"v"}, QStringLiteral("fb")), "fb");
            // Without a fallback the reader raises an error. It names the place and all the
            // aliases joined by "/", including "w", which the row does not have.
            QCOMPARE(wireError([&] {
                         ov::str({&row}, {"v", "w"}, std::nullopt, u"/x");
                     }),
                     "/x: missing v/w");
        }
    }

    void strMissing() {
        const Json row = parse(R"({"symbol":null,"other":"x"})");
        // "symbol" is there but null, which counts as missing. The {} passes no fallback, so an
        // error is due.
        QCOMPARE(wireError([&] {
                     ov::str({&row}, {"symbol", "name", "code"}, {}, u"/quotes");
                 }),
                 "/quotes: missing symbol/name/code");
        // Without a place the message starts with the colon itself.
        QCOMPARE(wireError([&] { ov::str({&row}, {"id"}); }), ": missing id");
        // A null QString is still a fallback, unlike an unset optional, so nothing is raised.
        QCOMPARE(ov::str({&row}, {"symbol"}, QString()), QString());
        QVERIFY(!ov::strOrNull({&row}, {"symbol"}));
        QCOMPARE(kindName(Json()), "null");
    }

    // Numbers are taken as they are, and text is accepted when the whole of it, apart from spaces
    // at the ends, is one finite decimal number. All else is missing and not an error.
    void numOrNull_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("number");
        QTest::newRow("integer") << "12"_qba << true << 12.0;
        QTest::newRow("negative integer") << "-12"_qba << true << -12.0;
        // A double cannot hold 2^64 - 1 exactly; the integer and the expected literal both round
        // to 2^64.
        QTest::newRow("unsigned beyond 64-bit signed")
            << "18446744073709551615"_qba << true << 18446744073709551615.0;
        QTest::newRow("float") << "1.08765"_qba << true << 1.08765;
        QTest::newRow("text") << R"("1.5")"_qba << true << 1.5;
        QTest::newRow("text with spaces and exponent") << R"(" 2.5e3 ")"_qba << true << 2500.0;
        QTest::newRow("text negative") << R"("-0.5")"_qba << true << -0.5;
        QTest::newRow("text plus") << R"("+3")"_qba << true << 3.0;
        // A digit is enough on either side of the point.
        QTest::newRow("text leading point") << R"(".5")"_qba << true << 0.5;
        QTest::newRow("text trailing point") << R"("5.")"_qba << true << 5.0;
        QTest::newRow("text not a number") << R"("abc")"_qba << false << 0.0;
        QTest::newRow("text empty") << R"("")"_qba << false << 0.0;
        QTest::newRow("text trailing junk") << R"("1.5x")"_qba << false << 0.0;
        // The decimal sign is a point whatever the locale; a comma makes the text unreadable
        // instead of cutting it to 1.
        QTest::newRow("text decimal comma") << R"("1,5")"_qba << false << 0.0;
        QTest::newRow("text two signs") << R"("+-1")"_qba << false << 0.0;
        QTest::newRow("text hexadecimal") << R"("0x10")"_qba << false << 0.0;
        // Common number parsers accept "nan" and "inf" in several spellings. They are kept out so
        // that no such value reaches later sums and comparisons.
        QTest::newRow("text nan") << R"("nan")"_qba << false << 0.0;
        QTest::newRow("text NaN") << R"("NaN")"_qba << false << 0.0;
        QTest::newRow("text inf") << R"("-inf")"_qba << false << 0.0;
        QTest::newRow("text Infinity") << R"("Infinity")"_qba << false << 0.0;
        // Valid in form, but too large for a double. It counts as missing and does not turn into
        // infinity.
        QTest::newRow("text beyond double") << R"("1e999")"_qba << false << 0.0;
        // A truth value is not read as 1, although boolOr does read numbers as truth values.
        QTest::newRow("truth value") << "true"_qba << false << 0.0;
        QTest::newRow("list") << "[1]"_qba << false << 0.0;
        QTest::newRow("object") << R"({"v":1})"_qba << false << 0.0;
        QTest::newRow("null") << "null"_qba << false << 0.0;
    }
    void numOrNull() {
        QFETCH(QByteArray, value);
        QFETCH(bool, present);
        QFETCH(double, number);
        const Json row{{"v", parse(value)}};
        const std::optional<double> n = ov::numOrNull({&row}, {"v"});
        QCOMPARE(n.has_value(), present);
        if (present) {
            QCOMPARE(*n, number);
            // numReq must give the same number as numOrNull; where that one gives nothing, it
            // raises an error that lists the aliases.
            QCOMPARE(ov::numReq({&row}, {"v"}, u"/q"), number);
        } else {
            QCOMPARE(wireError([&] {
                         ov::numReq({&row}, {"v", "value"}, u"/q");
                     }),
                     "/q: missing v/value");
        }
    }

    void nonFiniteFloatIsMissing() {
        // The parser never makes these, but a value built in code can hold them.
        const Json row{{"nan", std::nan("")}, {"inf", std::numeric_limits<double>::infinity()}};
        // For the number readers a non-finite value is the same as no value.
        QVERIFY(!ov::numOrNull({&row}, {"nan"}));
        QVERIFY(!ov::numOrNull({&row}, {"inf"}));
        QVERIFY(!ov::intOrNull({&row}, {"nan"}));
        QVERIFY(!ov::intOrNull({&row}, {"inf"}));
        // time differs: a number that is present but gives no date is an error, not a missing
        // value, and the message starts with the key.
        QCOMPARE(wireError([&] { ov::time({&row}, {"inf"}); }),
                 "inf: date out of range, got Infinity");
        QCOMPARE(wireError([&] { ov::time({&row}, {"nan"}); }), "nan: date out of range, got NaN");
    }

    // Integers are read exactly, floats and decimal texts are rounded with halves going away from
    // zero, and what does not fit 64 signed bits is missing. There is no clamping to the nearest
    // limit.
    void intOrNull_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("number");
        QTest::newRow("integer") << "7"_qba << true << qint64(7);
        QTest::newRow("negative integer") << "-7"_qba << true << qint64(-7);
        QTest::newRow("half up") << "2.5"_qba << true << qint64(3);
        QTest::newRow("negative half away") << "-2.5"_qba << true << qint64(-3);
        QTest::newRow("float below half") << "2.49"_qba << true << qint64(2);
        QTest::newRow("text whole") << R"("12")"_qba << true << qint64(12);
        QTest::newRow("text with spaces") << R"(" 42 ")"_qba << true << qint64(42);
        QTest::newRow("text plus") << R"("+5")"_qba << true << qint64(5);
        QTest::newRow("text float rounded") << R"("12.6")"_qba << true << qint64(13);
        QTest::newRow("text negative float") << R"("-12.5")"_qba << true << qint64(-13);
        QTest::newRow("text exponent") << R"("1e3")"_qba << true << qint64(1000);
        // 2^63 - 1 must be read as an integer: taken through a double it would round to 2^63,
        // which is out of range.
        QTest::newRow("largest") << "9223372036854775807"_qba << true
                                 << std::numeric_limits<qint64>::max();
        QTest::newRow("lowest") << "-9223372036854775808"_qba << true
                                << std::numeric_limits<qint64>::min();
        QTest::newRow("text lowest")
            << R"("-9223372036854775808")"_qba << true << std::numeric_limits<qint64>::min();
        // Doubles just below 2^63 are 1024 apart, so the largest one that fits is 2^63 - 1024 =
        // 9223372036854774784.
        QTest::newRow("largest float below 2^63")
            << "9.2233720368547748e18"_qba << true << qint64(9223372036854774784);
        // -2^63 is exactly a double and still in range, while +2^63 is not, so the two limits need
        // different comparisons.
        QTest::newRow("float -2^63")
            << "-9.223372036854775808e18"_qba << true << std::numeric_limits<qint64>::min();
        // One more than the largest signed value. A plain cast would turn it into a negative
        // number.
        QTest::newRow("unsigned beyond 64-bit signed")
            << "9223372036854775808"_qba << false << qint64(0);
        QTest::newRow("unsigned max") << "18446744073709551615"_qba << false << qint64(0);
        QTest::newRow("float 2^63") << "9.223372036854775808e18"_qba << false << qint64(0);
        QTest::newRow("float beyond") << "1e19"_qba << false << qint64(0);
        QTest::newRow("negative float beyond") << "-1e300"_qba << false << qint64(0);
        // The limits hold for text as well: one past the largest value is missing and is not
        // rounded back into range.
        QTest::newRow("text beyond 64 bits")
            << R"("9223372036854775808")"_qba << false << qint64(0);
        QTest::newRow("text beyond double") << R"("1e400")"_qba << false << qint64(0);
        QTest::newRow("text not a number") << R"("abc")"_qba << false << qint64(0);
        QTest::newRow("truth value") << "true"_qba << false << qint64(0);
        QTest::newRow("object") << "{}"_qba << false << qint64(0);
        QTest::newRow("null") << "null"_qba << false << qint64(0);
    }
    void intOrNull() {
        QFETCH(QByteArray, value);
        QFETCH(bool, present);
        QFETCH(qint64, number);
        const Json row{{"v", parse(value)}};
        const std::optional<qint64> n = ov::intOrNull({&row}, {"v"});
        QCOMPARE(n.has_value(), present);
        if (present) QCOMPARE(*n, number);
    }

    // Of the texts only "true" and "1" count as true, compared exactly, without trimming or
    // ignoring case. Of the numbers each one except zero does.
    void boolOr_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("result");
        QTest::newRow("true") << "true"_qba << true;
        QTest::newRow("false") << "false"_qba << false;
        QTest::newRow("text true") << R"("true")"_qba << true;
        QTest::newRow("text 1") << R"("1")"_qba << true;
        QTest::newRow("text TRUE") << R"("TRUE")"_qba << false;
        QTest::newRow("text True") << R"("True")"_qba << false;
        QTest::newRow("text yes") << R"("yes")"_qba << false;
        QTest::newRow("text 0") << R"("0")"_qba << false;
        QTest::newRow("text 1 with space") << R"(" 1")"_qba << false;
        QTest::newRow("zero") << "0"_qba << false;
        QTest::newRow("float zero") << "0.0"_qba << false;
        // Any number other than zero is true, so neither the sign nor a size below 1 matters.
        QTest::newRow("negative one") << "-1"_qba << true;
        QTest::newRow("fraction") << "0.5"_qba << true;
        QTest::newRow("large unsigned") << "18446744073709551615"_qba << true;
        QTest::newRow("object") << R"({"a":true})"_qba << false;
        QTest::newRow("list") << "[true]"_qba << false;
        QTest::newRow("null") << "null"_qba << false;
    }
    void boolOr() {
        QFETCH(QByteArray, value);
        QFETCH(bool, result);
        const Json row{{"v", parse(value)}};
        QCOMPARE(ov::boolOr({&row}, {"v"}), result);
        // An absent key gives false, so a caller cannot tell it from a stored false.
        QVERIFY(!ov::boolOr({&row}, {"absent"}));
    }

    // A number above 100000000000 is taken as milliseconds, any other as seconds. Text must be a
    // date, with an optional time and an optional zone after the time. Text that is not a date is
    // missing, while a number too far away is an error, tested in timeOutOfRange.
    void time_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("ms");
        // The threshold itself still counts as seconds and is multiplied by 1000; the next row,
        // larger by 1, is kept as it is.
        QTest::newRow("seconds at the threshold")
            << "100000000000"_qba << true << qint64(100000000000000);
        QTest::newRow("milliseconds above it")
            << "100000000001"_qba << true << qint64(100000000001);
        QTest::newRow("seconds") << "1700000000"_qba << true << qint64(1700000000000);
        QTest::newRow("float seconds") << "1.7e9"_qba << true << qint64(1700000000000);
        // The fraction survives the change to milliseconds: 1700000000.5 x 1000 = 1700000000500.
        QTest::newRow("float seconds with fraction")
            << "1700000000.5"_qba << true << qint64(1700000000500);
        // 0.0005 s is half a millisecond and becomes 1; the negative row becomes -1, so halves go
        // away from zero on both sides.
        QTest::newRow("float seconds, half ms away from zero") << "0.0005"_qba << true << qint64(1);
        QTest::newRow("negative float seconds, half ms") << "-0.0005"_qba << true << qint64(-1);
        QTest::newRow("float at the threshold is seconds")
            << "1e11"_qba << true << qint64(100000000000000);
        QTest::newRow("float milliseconds") << "1.7e12"_qba << true << qint64(1700000000000);
        QTest::newRow("float milliseconds rounded")
            << "1700000000000.5"_qba << true << qint64(1700000000001);
        QTest::newRow("milliseconds") << "1700000000123"_qba << true << qint64(1700000000123);
        QTest::newRow("epoch") << "0"_qba << true << qint64(0);
        QTest::newRow("negative seconds") << "-1"_qba << true << qint64(-1000);
        // The range ends at 8640000000000000 ms, which is 100 million days, on either side of
        // 1970.
        QTest::newRow("latest moment")
            << "8640000000000000"_qba << true << qint64(8640000000000000);
        // The sign is kept when comparing with the threshold, so this large negative number is
        // still in seconds: times 1000 it is the earliest moment allowed.
        QTest::newRow("earliest moment, in seconds")
            << "-8640000000000"_qba << true << qint64(-8640000000000000);

        // Midnight in Berlin on 1 May is 22:00 UTC on the day before, because summer time is two
        // hours ahead.
        QTest::newRow("date only, local midnight")
            << R"("2024-05-01")"_qba << true << utcMs(2024, 4, 30, 22, 0);
        QTest::newRow("T and minutes")
            << R"("2024-05-01T13:45")"_qba << true << utcMs(2024, 5, 1, 11, 45);
        QTest::newRow("space and seconds")
            << R"("2024-05-01 13:45:00")"_qba << true << utcMs(2024, 5, 1, 11, 45);
        QTest::newRow("milliseconds text")
            << R"("2024-05-01T13:45:00.123")"_qba << true << utcMs(2024, 5, 1, 11, 45, 0, 123);
        QTest::newRow("one fraction digit")
            << R"("2024-05-01T13:45:00.5")"_qba << true << utcMs(2024, 5, 1, 11, 45, 0, 500);
        // Digits beyond the third are cut off.
        QTest::newRow("microseconds cut to ms")
            << R"("2024-05-01T13:45:00.123456")"_qba << true << utcMs(2024, 5, 1, 11, 45, 0, 123);
        // In January the zone is only one hour ahead, so the offset has to come from the date in
        // the text and not from the current one.
        QTest::newRow("winter local time")
            << R"("2024-01-15T08:00")"_qba << true << utcMs(2024, 1, 15, 7, 0);
        QTest::newRow("Z") << R"("2024-05-01T13:45:00Z")"_qba << true << utcMs(2024, 5, 1, 13, 45);
        QTest::newRow("Z after minutes")
            << R"("2024-05-01T13:45Z")"_qba << true << utcMs(2024, 5, 1, 13, 45);
        QTest::newRow("positive offset")
            << R"("2024-05-01T13:45:00+02:00")"_qba << true << utcMs(2024, 5, 1, 11, 45);
        // An offset is subtracted to get UTC: 13:45 with -05:30 is 13:45 + 5:30 = 19:15.
        QTest::newRow("negative offset with ms") << R"("2024-05-01T13:45:00.250-05:30")"_qba << true
                                                 << utcMs(2024, 5, 1, 19, 15, 0, 250);
        QTest::newRow("offset without colon")
            << R"("2024-05-01T13:45:00+0200")"_qba << true << utcMs(2024, 5, 1, 11, 45);
        QTest::newRow("offset crosses the day")
            << R"("2024-05-01T01:00+03:00")"_qba << true << utcMs(2024, 4, 30, 22, 0);

        QTest::newRow("no date") << R"("hello")"_qba << false << qint64(0);
        QTest::newRow("empty text") << R"("")"_qba << false << qint64(0);
        // Digits in a text are not taken as a count of seconds, unlike in numOrNull, where text
        // can stand for a number.
        QTest::newRow("seconds as text") << R"("1700000000")"_qba << false << qint64(0);
        QTest::newRow("month 13") << R"("2024-13-01")"_qba << false << qint64(0);
        QTest::newRow("30 February") << R"("2024-02-30")"_qba << false << qint64(0);
        QTest::newRow("hour 25") << R"("2024-05-01T25:00")"_qba << false << qint64(0);
        // If a time is given at all, it needs its minutes.
        QTest::newRow("hour without minutes") << R"("2024-05-01T13")"_qba << false << qint64(0);
        // A zone is accepted only after a time of day.
        QTest::newRow("zone without time") << R"("2024-05-01Z")"_qba << false << qint64(0);
        QTest::newRow("empty offset") << R"("2024-05-01T13:45+")"_qba << false << qint64(0);
        QTest::newRow("trailing junk") << R"("2024-05-01T13:45:00 junk")"_qba << false << qint64(0);
        QTest::newRow("point without digits")
            << R"("2024-05-01T13:45:00.")"_qba << false << qint64(0);
        QTest::newRow("short year") << R"("24-05-01")"_qba << false << qint64(0);
        QTest::newRow("truth value") << "true"_qba << false << qint64(0);
        QTest::newRow("object") << R"({"t":1})"_qba << false << qint64(0);
        QTest::newRow("list") << "[1700000000]"_qba << false << qint64(0);
        QTest::newRow("null") << "null"_qba << false << qint64(0);
    }
    void time() {
        QFETCH(QByteArray, value);
        QFETCH(bool, present);
        QFETCH(qint64, ms);
        const Json row{{"t", parse(value)}};
        const std::optional<QDateTime> t = ov::time({&row}, {"t"});
        QCOMPARE(t.has_value(), present);
        if (!present) return;
        // Present must also mean valid, since a QDateTime can exist without holding a date.
        QVERIFY(t->isValid());
        QCOMPARE(t->timeSpec(), Qt::UTC);  // an instant; screens show it in local time
        QCOMPARE(t->toMSecsSinceEpoch(), ms);
    }

    // Shows what the threshold means in practice. 1e11 seconds reach the year 5138, while 1e11
    // milliseconds are only about 1157 days, in March 1973; earlier moments given in milliseconds
    // would be read as seconds.
    void timeThresholdYears() {
        const Json row = parse(R"({"s":100000000000,"ms":100000000001,"f":1.7e9,"i":1700000000})");
        QCOMPARE(ov::time({&row}, {"s"})->date().year(), 5138);
        QCOMPARE(ov::time({&row}, {"ms"})->date().year(), 1973);
        QCOMPARE(ov::time({&row}, {"ms"})->date().month(), 3);
        // The same moment as a float and as an integer must give equal results.
        QCOMPARE(*ov::time({&row}, {"f"}), *ov::time({&row}, {"i"}));
        QCOMPARE(ov::time({&row}, {"i"})->time(), QTime(22, 13, 20));
        // Local wall time in the test's zone.
        QCOMPARE(ov::time({&row}, {"i"})->toLocalTime().time(), QTime(23, 13, 20));
    }

    // Each of these is a number, so it cannot be passed over as missing; it has to raise an error.
    // The extremes also test the arithmetic.
    void timeOutOfRange_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("just after the latest") << "8640000000000001"_qba;
        QTest::newRow("seconds before the earliest") << "-8640000000001"_qba;
        // Negative, so in seconds, and multiplying it by 1000 would overflow 64 bits.
        QTest::newRow("lowest integer") << "-9223372036854775808"_qba;
        QTest::newRow("largest integer") << "9223372036854775807"_qba;
        // Turned into a signed number this would become negative and count as seconds.
        QTest::newRow("unsigned beyond 64-bit signed") << "9223372036854775808"_qba;
        // Still below 2^53, so the double holds the last digit exactly and is past the limit by 1.
        QTest::newRow("float milliseconds after the latest") << "8640000000000001.0"_qba;
        QTest::newRow("huge float") << "1e300"_qba;
        QTest::newRow("huge negative float seconds") << "-1e300"_qba;
        QTest::newRow("float seconds before the earliest") << "-8.640000000001e12"_qba;
    }
    void timeOutOfRange() {
        QFETCH(QByteArray, value);
        const Json row{{"opened", parse(value)}};
        const QString message = wireError([&] { ov::time({&row}, {"opened", "time"}); });
        // Only the start is compared, as the rest is the value's own text, which differs from row
        // to row.
        QVERIFY2(message.startsWith("opened: date out of range, got "), qPrintable(message));
    }

    // Amounts are whole numbers of minor units and are never rounded or scaled. An integer or the
    // text of one is accepted. Optional covers only an absent or null value, which then gives
    // zero; a value that is present but wrong is an error either way.
    void money_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("optional");
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("error");  // empty: no error
        QTest::newRow("integer") << R"({"balance":150025})"_qba << false << qint64(150025) << "";
        QTest::newRow("second alias") << R"({"bal":-42})"_qba << false << qint64(-42) << "";
        QTest::newRow("text whole number")
            << R"({"balance":"1500"})"_qba << false << qint64(1500) << "";
        QTest::newRow("text with spaces and sign")
            << R"({"balance":" -25 "})"_qba << false << qint64(-25) << "";
        QTest::newRow("lowest") << R"({"balance":-9223372036854775808})"_qba << false
                                << std::numeric_limits<qint64>::min() << "";
        QTest::newRow("absent, optional") << R"({})"_qba << true << qint64(0) << "";
        QTest::newRow("null, optional") << R"({"balance":null})"_qba << true << qint64(0) << "";
        QTest::newRow("integer, optional") << R"({"balance":7})"_qba << true << qint64(7) << "";
        QTest::newRow("absent") << R"({"other":1})"_qba << false << qint64(0)
                                << "/me: missing balance/bal";
        // A float is turned down even when it is whole, because 1500.0 may mean major units and
        // would be wrong by a factor.
        QTest::newRow("whole float") << R"({"balance":1500.0})"_qba << false << qint64(0)
                                     << "/me: balance must be integer minor units, got 1500.0";
        QTest::newRow("whole float, optional")
            << R"({"balance":1500.0})"_qba << true << qint64(0)
            << "/me: balance must be integer minor units, got 1500.0";
        // The value stands under "bal", but the message uses the first alias, "balance".
        QTest::newRow("fraction") << R"({"bal":1500.5})"_qba << false << qint64(0)
                                  << "/me: balance must be integer minor units, got 1500.5";
        QTest::newRow("text with point") << R"({"balance":"15.00"})"_qba << false << qint64(0)
                                         << "/me: balance must be integer minor units, got 15.00";
        QTest::newRow("text with point, optional")
            << R"({"balance":"15.00"})"_qba << true << qint64(0)
            << "/me: balance must be integer minor units, got 15.00";
        QTest::newRow("text not a number") << R"({"balance":"lots"})"_qba << true << qint64(0)
                                           << "/me: balance must be integer minor units, got lots";
        QTest::newRow("truth value") << R"({"balance":true})"_qba << false << qint64(0)
                                     << "/me: balance must be integer minor units, got true";
        // For an object the message gives the kind and not the contents.
        QTest::newRow("object") << R"({"balance":{"minor":1}})"_qba << true << qint64(0)
                                << "/me: balance must be integer minor units, got object";
        QTest::newRow("unsigned beyond 64-bit signed")
            << R"({"balance":9223372036854775808})"_qba << true << qint64(0)
            << "/me: balance must be integer minor units, got 9223372036854775808";
        // One below the lowest 64-bit number. It must not wrap around or be clamped, and the
        // message keeps its digits.
        QTest::newRow("text beyond 64 bits")
            << R"({"balance":"-9223372036854775809"})"_qba << false << qint64(0)
            << "/me: balance must be integer minor units, got -9223372036854775809";
    }
    void money() {
        QFETCH(QByteArray, row);
        QFETCH(bool, optional);
        QFETCH(qint64, minor);
        QFETCH(QString, error);
        const Json r = parse(row);
        if (error.isEmpty()) {
            // Money is compared as a whole, so the currency passed in must come out again, also
            // for the zero of an optional field.
            QCOMPARE(ov::money({&r}, {"balance", "bal"}, "KWD", u"/me", optional),
                     Money(minor, "KWD"));
        } else {
            QCOMPARE(wireError([&] {
                         ov::money({&r}, {"balance", "bal"}, "KWD", u"/me", optional);
                     }),
                     error);
        }
    }

    // A list is taken as it is. In an object the aliases are tried first, in their order, then
    // items, data and results, and last the longest member list made of objects. The result
    // contains only the elements that are objects.
    void asList_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("withKeys");
        QTest::addColumn<QString>("ids");  // the rows' ids joined with ",", or the error
        QTest::newRow("list") << R"([{"id":1},{"id":2}])"_qba << true << "1,2";
        // Numbers, texts, nulls and inner lists are dropped without an error, and the inner list
        // is not opened to look for rows.
        QTest::newRow("list keeps only objects")
            << R"([{"id":1},5,"x",{"id":2},null,[{"id":3}]])"_qba << true << "1,2";
        QTest::newRow("empty list") << "[]"_qba << true << "";
        QTest::newRow("first alias") << R"({"quotes":[{"id":1}]})"_qba << true << "1";
        // "quotes" is there but holds an object, so the search goes on to the next alias.
        QTest::newRow("alias that is no list is passed")
            << R"({"quotes":{"id":9},"prices":[{"id":2}]})"_qba << true << "2";
        QTest::newRow("aliases before items")
            << R"({"items":[{"id":3}],"prices":[{"id":4}]})"_qba << true << "4";
        QTest::newRow("items before data")
            << R"({"data":[{"id":5}],"items":[{"id":6}]})"_qba << true << "6";
        QTest::newRow("data before results")
            << R"({"results":[{"id":7}],"data":[{"id":8}]})"_qba << true << "8";
        QTest::newRow("results") << R"({"results":[{"id":7}]})"_qba << true << "7";
        // Once an alias holds a list the choice is made, even if none of its elements is a row.
        // The result is empty and "other" is not tried.
        QTest::newRow("an alias list of numbers is still the list")
            << R"({"quotes":[1,2],"other":[{"id":1}]})"_qba << true << "";
        // "data" is an object here, not a list, and the search stays on the outer level.
        QTest::newRow("rows under data's own member are not searched")
            << R"({"data":{"rows":[{"id":1}]}})"_qba << true
            << "/quotes: expected a list (or quotes/prices), got object";
        QTest::newRow("outer list beside a data object")
            << R"({"data":{"rows":[{"id":1}]},"rows":[{"id":9}]})"_qba << true << "9";
        // "b" and "c" have one element each, and the earlier one wins.
        QTest::newRow("first of two equally long lists")
            << R"({"a":[],"b":[{"id":1}],"c":[{"id":2}]})"_qba << true << "1";
        QTest::newRow("longest list")
            << R"({"a":[{"id":1}],"b":[{"id":2},{"id":3}]})"_qba << true << "2,3";
        // The longer list, "a", holds only numbers, so it does not compete with "b".
        QTest::newRow("lists of scalars are not rows")
            << R"({"a":[1,2,3],"b":[{"id":2}]})"_qba << true << "2";
        // An empty list may be a list of rows with nothing in it, so the result is empty; without
        // it there would be no candidate and an error.
        QTest::newRow("empty list as the only one") << R"({"a":[],"b":[1]})"_qba << true << "";
        QTest::newRow("object without lists") << R"({"x":1})"_qba << true
                                              << "/quotes: expected a list (or quotes/prices), "
                                                 "got object";
        QTest::newRow("text") << R"("busy")"_qba << true
                              << "/quotes: expected a list (or quotes/prices), got text";
        // Without aliases the message leaves out the part in brackets.
        QTest::newRow("number, no aliases")
            << "5"_qba << false << "/quotes: expected a list, got integer";
        QTest::newRow("null, no aliases")
            << "null"_qba << false << "/quotes: expected a list, got null";
        QTest::newRow("items without aliases") << R"({"items":[{"id":1}]})"_qba << false << "1";
    }
    void asList() {
        QFETCH(QByteArray, value);
        QFETCH(bool, withKeys);
        QFETCH(QString, ids);
        const Json v = parse(value);
        // Keys only views its source: keep the aliases in named arrays.
        static constexpr std::array<std::string_view, 2> aliases{"quotes", "prices"};
        static constexpr std::array<std::string_view, 0> none{};
        // An empty key list is allowed; the last data row shows that items is still tried then.
        const Keys keys = withKeys ? Keys(aliases) : Keys(none);
        QString got;
        // The error text goes into the same variable as the ids, so that one column can describe
        // both outcomes.
        try {
            QStringList parts;
            for (const Json* row : ov::asList(v, u"/quotes", keys)) {
                // Checked before at(), which throws on a value that is not an object.
                QVERIFY(row->is_object());
                parts << QString::number(row->at("id").get<int>());
            }
            got = parts.join(',');
        } catch (const WireError& e) {
            got = e.message();
        }
        QCOMPARE(got, ids);
    }

    void asMap() {
        const Json obj = parse(R"({"a":1})");
        // The same address: asMap checks the type and hands back the object itself, not a copy, so
        // the result lives only as long as its argument.
        QCOMPARE(&ov::asMap(obj, u"/me"), &obj);
        QCOMPARE(wireError([] { ov::asMap(parse("[1]"), u"/me"); }),
                 "/me: expected an object, got list");
        QCOMPARE(wireError([] { ov::asMap(parse(R"("x")"), u"/me"); }),
                 "/me: expected an object, got text");
        QCOMPARE(wireError([] { ov::asMap(parse("2.5"), u"/me"); }),
                 "/me: expected an object, got floating-point number");
        QCOMPARE(wireError([] { ov::asMap(parse("false"), u"/me"); }),
                 "/me: expected an object, got truth value");
    }

    void sub() {
        const Json row = parse(R"({"a":1,"b":{"x":1},"c":{"y":2},"d":[{"z":3}],"e":null})");
        // The order of the keys decides, not that of the members: "a" is a number and is passed
        // over, then "c" is taken although "b" comes earlier in the row.
        QCOMPARE(ov::sub(&row, {"a", "c", "b"}), &row["c"]);
        QCOMPARE(ov::sub(&row, {"b", "c"}), &row["b"]);
        // A number, a list, a null and an absent key are treated alike.
        QVERIFY(!ov::sub(&row, {"a", "d", "e", "missing"}));
        // A null parent gives null, so calls to sub can be chained without a test in between.
        QVERIFY(!ov::sub(nullptr, {"b"}));
        const Json list = parse(R"([{"b":{}}])");
        QVERIFY(!ov::sub(&list, {"b"}));
    }

    // The rows name each object by its "n" member, so the expected text shows both which objects
    // are found and in what order.
    void nestedMaps_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("names");
        // A parent comes before its children, and one branch is finished before the next begins.
        // The root is left out, and so is "d", which lies four levels down.
        QTest::newRow("depth first, three levels down")
            << R"({"n":"root","a":{"n":"a","b":{"n":"b","c":{"n":"c","d":{"n":"d"}}}},
                  "e":{"n":"e","f":{"n":"f"}}})"_qba
            << "a,b,c,e,f";
        // These keys hold details of something other than the row, with names of their own that a
        // search by alias could take for the row's. They are skipped at each level, "server" and
        // "group" inside "a" as well.
        QTest::newRow("skipped keys with their insides")
            << R"({"broker":{"n":"x","k":{"n":"y"}},"branding":{"n":"x"},
                  "a":{"n":"a","server":{"n":"s"},"group":{"n":"g"},"h":{"n":"h"}}})"_qba
            << "a,h";
        QTest::newRow("lists are not searched")
            << R"({"list":[{"n":"l"}],"a":{"n":"a","m":[{"n":"m"}]},"x":1})"_qba
            << "a";
        QTest::newRow("empty object") << "{}"_qba
                                      << "";
        QTest::newRow("not an object") << R"([{"n":"a"}])"_qba
                                       << "";
    }
    void nestedMaps() {
        QFETCH(QByteArray, value);
        QFETCH(QString, names);
        const Json v = parse(value);
        QStringList got;
        // An object without a name would show up as "?" instead of throwing.
        for (const Json* m : ov::nestedMaps(v)) got << QString::fromStdString(m->value("n", "?"));
        QCOMPARE(got.join(','), names);
    }

    // The usual way to combine the two: the row goes first and the nested maps after it, so the
    // row's own values win. The pointers refer to row, which must outlive the list.
    void nestedMapsFeedPick() {
        const Json row = parse(R"({"symbol":"EURUSD","quote":{"bid":1.1,"book":{"ask":1.2}}})");
        std::vector<const Json*> maps{&row};
        const auto nested = ov::nestedMaps(row);
        maps.insert(maps.end(), nested.begin(), nested.end());
        QCOMPARE(ov::numOrNull(maps, {"bid"}).value_or(0), 1.1);
        // "ask" lies two levels down, under quote and then book.
        QCOMPARE(ov::numOrNull(maps, {"ask"}).value_or(0), 1.2);
    }

    // The description shows names and structure but no values. An object gets braces and a list
    // gets brackets.
    void describeKeys_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text");
        // Members of "quote" are listed, but "levels" inside it is only named: objects are opened
        // one level deep, while lists are marked on both levels.
        QTest::newRow("example")
            << R"({"id":1,"quote":{"bid":1.1,"levels":{"x":1},"ticks":[]},"tags":[]})"_qba
            << "id, quote{bid, levels, ticks[]}, tags[]";
        QTest::newRow("empty") << "{}"_qba
                               << "";
        QTest::newRow("empty nested") << R"({"a":{}})"_qba
                                      << "a{}";
        QTest::newRow("two levels closed") << R"({"a":{"b":{"c":{}}}})"_qba
                                           << "a{b}";
        // The members keep the order of the input and are not sorted, and a null is named like any
        // other value.
        QTest::newRow("member order kept") << R"({"z":null,"a":"x","m":[1]})"_qba
                                           << "z, a, m[]";
        // Gives an empty text and no error, the same as an empty object.
        QTest::newRow("not an object") << "[1,2]"_qba
                                       << "";
    }
    void describeKeys() {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QCOMPARE(ov::describeKeys(parse(value)), text);
    }
};

QTEST_MAIN(TestWire)
#include "tst_wire.moc"
