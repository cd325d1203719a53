/*
 * Holds the arithmetic and wording of the dock as plain functions of a quote, a volume and the
 * chart's settings, with no state between calls. Volumes go through the quote's snapLots after a
 * step is added, and protection distances become prices that dockLevelsAboveZero can then check.
 */
#include "state/dockrules.h"

#include <cmath>

#include "core/formats.h"

namespace ov {

namespace {

constexpr double kDefaultStep = 0.01;

QString sizeWord(double lots) {
    // The small tolerance keeps a volume a rounding error below the limit, such as 0.0999999999 at
    // the next one, in the larger class.
    if (lots >= 1 - 1e-9) return QStringLiteral("standard");
    if (lots >= 0.1 - 1e-9) return QStringLiteral("mini");
    return QStringLiteral("micro");
}

}  // namespace

double dockLotStep(const Quote& quote) {
    // A step of zero or less counts as missing; otherwise a press in dockStep would not move, or
    // would move backwards.
    return quote.lotStep && *quote.lotStep > 0 ? *quote.lotStep : kDefaultStep;
}

double dockMaxLots(const Quote& quote) {
    return quote.maxLot && *quote.maxLot > 0 ? *quote.maxLot : 100.0;
}

double dockLotsFor(double lots, const Quote& quote) {
    return quote.snapLots(lots);
}

QString dockLotClass(double snapped) {
    if (snapped >= 1 - 1e-9) return QStringLiteral("STD");
    if (snapped >= 0.1 - 1e-9) return QStringLiteral("MINI");
    return QStringLiteral("MICRO");
}

QString dockLotMeaning(double lots, const Quote& quote) {
    QString text = sizeWord(lots);
    if (!quote.contractSize || *quote.contractSize <= 0) return text;
    const double units = lots * *quote.contractSize;
    QString amount;
    const double rounded = std::round(units);
    // Products are rarely exact: 0.07 lots of 100 units come out as 7.000000000000001 and must
    // still print as 7.
    const bool whole = std::fabs(units - rounded) < 1e-6;
    if (units >= 1000 - 1e-6) {
        // 0.1 lots of 100000 are 10000 units, printed "10k"; 0.015 lots are 1500, printed "1.5k".
        const bool thousands = whole && std::fmod(rounded, 1000.0) == 0;
        amount = fixedText(units / 1000.0, thousands ? 0 : 1) + QLatin1Char('k');
    } else {
        amount = fixedText(units, whole ? 0 : 2);
    }
    text += QStringLiteral(" · ") + amount;
    if (quote.symbol.size() >= 6) text += QLatin1Char(' ') + quote.symbol.left(3);
    return text;
}

double dockStep(double lots, int direction, const Quote& quote) {
    const double step = dockLotStep(quote);
    // The volume before the press decides. With a step of 0.01, plus takes 0.09 to 0.10 but 0.10
    // to 0.20, before snapping.
    const double times = lots >= 10 * step - 1e-9 ? 10 : 1;
    return quote.snapLots(lots + direction * step * times);
}

std::pair<std::optional<double>, std::optional<double>> dockProtectFor(Side side,
                                                                       const Quote& quote,
                                                                       const ChartView& view) {
    if (!(view.slPoints > 0) && !(view.tpPoints > 0)) return {};
    const bool buy = side == Side::buy;
    // A buy opens at the ask and a sell at the bid, so distances start there. With an ask of
    // 1.08500, 5 digits and 200 stop points, a buy's stop is 1.08300; for a sell the sign turns
    // and the stop lies above the bid.
    const double p = buy ? quote.ask : quote.bid;
    const double d = buy ? 1 : -1;
    const double pt = std::pow(10.0, -quote.digits);
    std::optional<double> sl, tp;
    // At the price digits, so that what is checked and sent is a price, not 1.0885200000000002.
    if (view.slPoints > 0) sl = roundedTo(p - d * view.slPoints * pt, quote.digits);
    if (view.tpPoints > 0) tp = roundedTo(p + d * view.tpPoints * pt, quote.digits);
    return {sl, tp};
}

std::optional<QString> dockLevelsAboveZero(std::optional<double> sl, std::optional<double> tp) {
    // Written as a negation so that a NaN level is refused as well.
    if (sl && !(*sl > 0))
        return QStringLiteral("Stop loss must be above 0. Choose a smaller distance in points.");
    if (tp && !(*tp > 0))
        return QStringLiteral("Take profit must be above 0. Choose a smaller distance in points.");
    return std::nullopt;
}

QString dockModeText(TradeMode mode, const BatchCfg& cfg) {
    switch (mode) {
        case TradeMode::confirm:
            return QStringLiteral("Confirm");
        case TradeMode::oneClick:
            return QStringLiteral("1-Click");
        case TradeMode::batch:
            // The batch volume is held in hundredths of a lot: 10 prints as 0.10.
            return QStringLiteral("Batch ") + QString::number(cfg.count) + QChar(0x00D7) +
                   fmtLots(cfg.lotsC / 100.0);
    }
    return QString();
}

}  // namespace ov
