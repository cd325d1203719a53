#pragma once

// Taps on what the chart draws, found where the chart last laid it out.

#include <QString>
#include <QTest>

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

}  // namespace ov::test
