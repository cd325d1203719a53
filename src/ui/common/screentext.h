#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

#include "core/money.h"
#include "core/theme/ovcolors.h"
#include "data/quote.h"

namespace ov {

// A failure in words for the user: an ApiException's message as it stands; for a WireError
// "Unexpected response — " and its message; "Something went wrong." for anything else,
// including no failure at all. Never throws.
QString errorText(const std::exception_ptr& failure) noexcept;
QString errorText(const std::exception& failure) noexcept;

// A cost, always shown as a deduction: "−" (U+2212) and the absolute amount; zero as it is.
QString costText(const Money& amount);

// "5 Mar 2025, 07:05" in local time; "—" (U+2014) for nothing.
QString dateTimeText(const std::optional<QDateTime>& time);

// The price digits of the first quote with exactly this symbol; 5 when none matches.
int digitsFor(const QList<Quote>& quotes, const QString& symbol);

// up above zero, down below zero, text at zero.
QColor pnlColor(const OvColors& colors, const Money& amount);

}  // namespace ov
