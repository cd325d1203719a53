/*
 * Turns a count of minor units into grouped text and subtracts amounts in integer arithmetic, so
 * no rounding occurs. The sign is written apart from the digits, which come from the unsigned
 * magnitude, and the currency decides where the point falls.
 */
#include "core/money.h"

#include <QHashFunctions>

#include <stdexcept>

namespace ov {

namespace {

// Digits of a magnitude with "," between groups of three; unsigned so that the lowest
// 64-bit value has a magnitude too.
QString groupedMagnitude(quint64 a) {
    // The largest unsigned 64-bit value has 20 digits.
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + a % 10);
        a /= 10;
    } while (a != 0);
    QString out;
    out.reserve(n + n / 3);
    for (int i = n - 1; i >= 0; --i) {
        out += QLatin1Char(digits[i]);
        if (i > 0 && i % 3 == 0) out += QLatin1Char(',');
    }
    return out;
}

quint64 magnitude(qint64 v) {
    // Unsigned wrap-around gives the magnitude even for the lowest value, whose signed negation
    // would overflow.
    return v < 0 ? quint64(0) - quint64(v) : quint64(v);
}

}  // namespace

int Money::exponent() const {
    if (m_currency == QLatin1String("JPY")) return 0;
    if (m_currency == QLatin1String("KWD") || m_currency == QLatin1String("BHD")) return 3;
    return 2;
}

QString Money::format(bool signedText) const {
    const quint64 a = magnitude(m_minor);
    const int e = exponent();
    quint64 scale = 1;
    for (int i = 0; i < e; ++i) scale *= 10;

    QString out;
    if (m_minor < 0)
        out += QChar(0x2212);
    else if (signedText && m_minor > 0)
        out += QLatin1Char('+');
    // With two minor digits, an amount of -5 gives 0 here and 05 below, hence "−0.05".
    out += groupedMagnitude(a / scale);
    if (e != 0) {
        out += QLatin1Char('.');
        out += QString::number(a % scale).rightJustified(e, QLatin1Char('0'));
    }
    return out;
}

Money Money::operator-(const Money& other) const {
    if (other.m_currency != m_currency)
        throw std::invalid_argument(QStringLiteral("Currency mismatch: %1 vs %2")
                                        .arg(m_currency, other.m_currency)
                                        .toStdString());
    qint64 diff = 0;
    if (__builtin_sub_overflow(m_minor, other.m_minor, &diff))
        throw std::overflow_error("Money out of range");
    return Money(diff, m_currency);
}

size_t qHash(const Money& m, size_t seed) noexcept {
    // Hashes the two fields that equality compares, so equal amounts hash alike.
    return qHashMulti(seed, m.minor(), m.currency());
}

}  // namespace ov
