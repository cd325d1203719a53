#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

#include "core/json.h"

namespace ov {

class DomNode;

// One tradable instrument as the quotes endpoint describes it. A plain value: nothing changes a
// quote in place; the quotes holder makes a new one with `live`.
struct Quote {
    qint64 id = 0;
    QString symbol;
    QString description;  // empty when not sent
    QString assetClass;   // empty when not sent
    double bid = 0;
    double ask = 0;
    int digits = 0;  // one point is 10^-digits
    std::optional<double> changePct;
    std::optional<double> contractSize;
    std::optional<double> commissionPerLot;
    std::optional<double> swapLong;
    std::optional<double> swapShort;
    // Volume conditions exactly as sent (possibly 0 or negative); the rules below treat a value
    // that is not above 0 as absent.
    std::optional<double> minLot;
    std::optional<double> maxLot;
    std::optional<double> lotStep;
    QString tradeMode = QStringLiteral("full");
    std::optional<double> sessionHigh;
    std::optional<double> sessionLow;
    int tickDir = 0;      // +1 bid rose, -1 fell, 0 unknown
    QList<double> spark;  // recent mid prices, oldest first

    // Throws WireError ("/quotes: missing ...") when the row lacks an id, symbol, bid or ask.
    static Quote fromJson(const Json& row);
    // The same from a row read in place (core/jsonread.h).
    static Quote fromDom(const DomNode& row);

    // The same instrument with a new tick direction and recent mid prices.
    Quote live(int tickDirection, QList<double> mids) const;

    bool disabled() const { return tradeMode == QLatin1String("disabled"); }
    bool closeOnly() const { return tradeMode == QLatin1String("close_only"); }
    qint64 spreadPoints() const;
    double lotMin() const;
    int lotDigits() const;  // 0 to 4
    // The nearest volume the instrument accepts: on the step, within lotMin and the maximum.
    double snapLots(double lots) const;

    bool operator==(const Quote&) const = default;
};

}  // namespace ov
