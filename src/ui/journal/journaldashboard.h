#pragma once

#include <QPolygonF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "core/theme/ovcolors.h"

namespace ov {

// The cumulative curve of the dashboard: a zero line and the points spread over the width,
// the lowest at the bottom edge and the highest at the top.
class EquityView : public QWidget {
public:
    explicit EquityView(QWidget* parent = nullptr);
    void setPoints(std::vector<double> points);

    struct Geometry {
        QPolygonF curve;  // empty: nothing is painted
        double zeroY = 0;
        bool rising = true;  // the last point is at least 0
    };
    static Geometry geometry(const std::vector<double>& points, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_points;
};

// The dashboard's figures, three to a row, each 1.75 times as wide as high.
class StatTiles : public QWidget {
public:
    static constexpr int kGap = 8;
    struct Tile {
        QString caption;
        QString value;
        std::function<QColor(const OvColors&)> colour;
    };
    explicit StatTiles(std::vector<Tile> tiles, QWidget* parent = nullptr);
    const std::vector<Tile>& tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF tileRect(int index) const;
    std::vector<Tile> m_tiles;
};

}  // namespace ov
