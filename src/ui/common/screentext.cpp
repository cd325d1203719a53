/*
 * Turns failures, amounts, times and quotes into the words, digits and colours that screens show,
 * without keeping state. The two forms of errorText sort the same cases, one by rethrowing and one
 * by casting, so a new kind of failure has to be added to both.
 */
#include "ui/common/screentext.h"

#include "core/apiexception.h"
#include "core/formats.h"
#include "core/wire.h"
#include "state/figures.h"

namespace ov {

namespace {

const QString kSomethingWrong = QStringLiteral("Something went wrong.");

}  // namespace

QString errorText(const std::exception_ptr& failure) noexcept {
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!failure) return kSomethingWrong;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const WireError& e) {
        return QStringLiteral("Unexpected response — ") + e.message();
    } catch (...) {
        return kSomethingWrong;
    }
}

QString errorText(const std::exception& failure) noexcept {
    if (const auto* api = dynamic_cast<const ApiException*>(&failure)) return api->message();
    if (const auto* wire = dynamic_cast<const WireError*>(&failure))
        return QStringLiteral("Unexpected response — ") + wire->message();
    return kSomethingWrong;
}

QString costText(const Money& amount) {
    return asCost(amount).format();
}

QString dateTimeText(const std::optional<QDateTime>& time) {
    if (!time) return QString(QChar(0x2014));
    // Converted once, so date and clock agree: 23:30 UTC shows as 01:30 on the next day at UTC+2.
    const QDateTime local = time->toLocalTime();
    return fmtDate(local) + QStringLiteral(", ") + fmtClock(local);
}

int digitsFor(const QList<Quote>& quotes, const QString& symbol) {
    for (const Quote& q : quotes)
        if (q.symbol == symbol) return q.digits;
    return 5;
}

QColor pnlColor(const OvColors& colors, const Money& amount) {
    if (amount.minor() > 0) return colors.up;
    if (amount.minor() < 0) return colors.down;
    return colors.text;
}

}  // namespace ov
