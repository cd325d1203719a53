#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>

namespace ov {

// An amount as whole minor units of its currency; never a floating-point number.
class Money {
public:
    Money(qint64 minor, QString currency) : m_minor(minor), m_currency(std::move(currency)) {}

    qint64 minor() const { return m_minor; }
    const QString& currency() const { return m_currency; }

    // Minor digits: 0 for JPY, 3 for KWD and BHD, 2 otherwise (exact, case-sensitive lookup).
    int exponent() const;
    // "1,234.56", "−1,234.56" (U+2212), "+1,234.56" when signedText and positive; no symbol.
    QString format(bool signedText = false) const;
    QString toString() const { return format(); }

    // Throws std::invalid_argument("Currency mismatch: USD vs EUR") across currencies.
    Money operator-(const Money& other) const;
    bool operator==(const Money& other) const = default;

private:
    qint64 m_minor;
    QString m_currency;
};

size_t qHash(const Money& m, size_t seed = 0) noexcept;

}  // namespace ov

template <>
struct std::hash<ov::Money> {
    size_t operator()(const ov::Money& m) const noexcept { return ov::qHash(m); }
};
