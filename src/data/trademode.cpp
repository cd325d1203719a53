/*
 * Reads and writes the trade dock's settings, which share one "trade" object inside the chart
 * preferences map. Reading is forgiving: each value is checked on its own, so a bad one falls back
 * without spoiling the others. Writing builds a new map and leaves the caller's untouched. No
 * state is kept between calls.
 */
#include "data/trademode.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/formats.h"

namespace ov {

namespace {

// The pointer leads into `chart`, so it is valid only while that map lives unchanged.
const Json* tradeObject(const Json& chart) {
    if (!chart.is_object()) return nullptr;
    const auto it = chart.find("trade");
    return it != chart.end() && it->is_object() ? &*it : nullptr;
}

// Clamping before rounding gives the same result as after, and keeps huge values in range.
int clampedInt(const Json& trade, std::string_view key, int lo, int hi, int fallback) {
    const auto it = trade.find(key);
    if (it == trade.end() || !it->is_number()) return fallback;
    const double x = it->get<double>();
    // NaN would pass through the clamp and has no integer to round to. For "count", a stored 2.5
    // gives 3 and 1e12 gives 50.
    if (std::isnan(x)) return fallback;
    return int(std::lround(std::clamp(x, double(lo), double(hi))));
}

}  // namespace

QString tradeModeWord(TradeMode mode) {
    switch (mode) {
        case TradeMode::confirm:
            return QStringLiteral("confirm");
        case TradeMode::oneClick:
            return QStringLiteral("oneclick");
        case TradeMode::batch:
            return QStringLiteral("batch");
    }
    return QStringLiteral("confirm");
}

TradeMode tradeModeOf(const Json& chart, bool oneTap) {
    if (const Json* trade = tradeObject(chart)) {
        const auto it = trade->find("mode");
        if (it != trade->end() && it->is_string()) {
            const std::string& mode = it->get_ref<const std::string&>();
            if (mode == "batch") return TradeMode::batch;
            if (mode == "oneclick") return TradeMode::oneClick;
            if (mode == "confirm") return TradeMode::confirm;
        }
    }
    // Reached for an absent, non-text or unknown word; a stored "confirm" has already won over the
    // one-tap preference.
    return oneTap ? TradeMode::oneClick : TradeMode::confirm;
}

BatchCfg batchOf(const Json& chart) {
    const BatchCfg d;
    const Json* trade = tradeObject(chart);
    if (!trade) return d;
    return BatchCfg{clampedInt(*trade, "count", 1, 50, d.count),
                    clampedInt(*trade, "lots_c", 1, 100000, d.lotsC),
                    clampedInt(*trade, "delay_ms", 0, 5000, d.delayMs)};
}

QString tradeModeLabel(const Json& chart, bool oneTap) {
    switch (tradeModeOf(chart, oneTap)) {
        case TradeMode::confirm:
            return QStringLiteral("Confirm each");
        case TradeMode::oneClick:
            return QStringLiteral("One-click");
        case TradeMode::batch:
            break;
    }
    // Dividing by 100.0 below keeps the fraction: 10 hundredths give 0.1, where integer division
    // would give 0.
    const BatchCfg b = batchOf(chart);
    return QStringLiteral("Batch ") + QString::number(b.count) + QStringLiteral(" × ") +
           fmtLots(b.lotsC / 100.0);
}

Json withTradeMode(const Json& chart, TradeMode mode, const BatchCfg& batch) {
    Json out = chart.is_object() ? chart : Json::object();
    // Starting from an empty object drops any other member the old "trade" held.
    Json trade = Json::object();
    trade["mode"] = tradeModeWord(mode).toStdString();
    trade["count"] = batch.count;
    trade["lots_c"] = batch.lotsC;
    trade["delay_ms"] = batch.delayMs;
    out["trade"] = std::move(trade);
    return out;
}

}  // namespace ov
