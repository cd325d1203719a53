#pragma once

// Taps on what the chart draws, found where the chart last laid it out.

#include <QString>
#include <QTest>

#include <cmath>
#include <optional>

#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"

namespace ov::test {

// Clicks the middle of the chart's hit area `id` (a close box, for one) once the chart has laid
// it out; false when it never shows within timeoutMs.
inline bool tapChartHit(ChartTab& chart, const QString& id, int timeoutMs) {
    const auto find = [&chart, &id]() -> const ChartHit* {
        for (const ChartHit& h : chart.viewState().geom.hits)
            if (h.id == id) return &h;
        return nullptr;
    };
    if (!QTest::qWaitFor([&] { return find() != nullptr; }, timeoutMs)) return false;
    QTest::mouseClick(chart.surface(), Qt::LeftButton, {}, find()->rect.center().toPoint());
    return true;
}

// Holds a press on the position's line ("sl", "tp", or "new" for the entry line) until the
// chart picks it up; false when it does not within timeoutMs.
inline bool pickUpTradeLine(ChartTab& chart, const QString& id, const QString& which,
                            int timeoutMs) {
    std::optional<double> price;
    for (const Position& p : chart.scene().positions)
        if (p.id == id) price = which == QLatin1String("sl") ? p.sl : p.openPrice;
    if (!price) return false;
    const ChartGeom& g = chart.viewState().geom;
    QTest::mousePress(chart.surface(), Qt::LeftButton, {},
                      QPoint(int(g.right / 2), int(std::lround(g.yOf(*price)))));
    return QTest::qWaitFor([&] { return chart.gestureState().mode == ChartMode::trade; },
                           timeoutMs) &&
           chart.gestureState().tradePos && chart.gestureState().tradePos->id == id;
}

// Moves a picked-up line dy pixels in steps and releases it there.
inline void moveTradeLine(ChartTab& chart, const QString& id, const QString& which, int dy) {
    std::optional<double> price;
    for (const Position& p : chart.scene().positions)
        if (p.id == id) price = which == QLatin1String("sl") ? p.sl : p.openPrice;
    const ChartGeom& g = chart.viewState().geom;
    const QPoint from(int(g.right / 2), int(std::lround(g.yOf(price.value_or(0)))));
    QPoint at = from;
    for (int i = 1; i <= 5; ++i) {
        at = from + QPoint(0, dy * i / 5);
        QTest::mouseMove(chart.surface(), at);
    }
    QTest::mouseRelease(chart.surface(), Qt::LeftButton, {}, at);
}

}  // namespace ov::test
