#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace ov {

// Every line icon of the screens, drawn rather than loaded so they take any colour. The icons
// come in looks that differ in line weight and proportions; where a screen keeps its own look of
// an icon another look has too, the variant carries the screen's name (chevronRightChart is the
// chart's smaller chevron).
enum class OvIcon {
    // The shared look. chevronDown is the small one beside a text; expand and collapse are the
    // larger pair of a toggle.
    back,
    search,
    close,
    eye,
    eyeOff,
    more,
    arrowUp,
    arrowDown,
    warning,
    bell,
    bellFilled,
    chevronDown,
    expand,
    collapse,
    // The position actions.
    pin,
    pinFilled,
    tune,
    scissors,
    candles,
    alignCenter,
    trendFlat,
    lineChart,
    clearAll,
    checklist,

    // The market screens' look.
    star,
    starFilled,
    chart,
    info,
    chevronRightMarket,
    chevronDownMarket,
    bin,
    refresh,

    // The account screens' look.
    flask,
    bolt,
    candlesAccount,
    swap,  // two opposed arrows
    palette,
    speaker,
    shield,
    calculator,
    receipt,
    bank,
    document,
    padlock,
    devices,
    logout,
    server,
    mail,
    phone,
    globe,
    place,
    badge,
    openNew,
    chevronRight,

    // The journal's look, centred in the box's shorter side.
    book,
    person,
    bulb,
    chevronLeft,
    chevronRightJournal,
    starJournal,  // filled, without an outline
    starOutlineJournal,

    // The chart's look, centred in the box's shorter side.
    chevronDownChart,
    chevronRightChart,
    pencil,
    dots,
    fitScreen,
    function,
    layers,
    levels,
    candlesChart,
    sliders,
    focusFrame,
    eyeChart,
    eyeOffChart,
    camera,
    closeChart,
    searchChart,
    trash,
    check,
    repeat,
    editNote,

    // The trade dock's chips, drawn for a 14 box; stop is a filled square.
    hand,
    boltDock,
    stop,
    shieldDock,
    clock,
    slidersDock,
    // The dock's round buttons, drawn for a 38 box.
    arrowUpDock,
    arrowDownDock,
    closeDock,
    swapDock,

    // The indicators sheet's look, with a heavier line.
    slidersIndicators,
    cross,
    starIndicators,
    starFilledIndicators,
    plusCircle,
    copy,
    download,
    cloudOff,

    // The risk limits' switch lines, with a fixed 1.6 line.
    shieldLimits,
    padlockLimits,
};

// The icon in a square box (the icon's size).
void paintOvIcon(QPainter& painter, const QRectF& box, OvIcon icon, const QColor& colour);

// The square a line icon is drawn in: points as fractions of its side, the round-capped pen
// in the icon's colour set for as long as it lives.
class IconBox {
public:
    IconBox(QPainter& painter, const QRectF& box, const QColor& colour);
    ~IconBox();
    IconBox(const IconBox&) = delete;
    IconBox& operator=(const IconBox&) = delete;
    qreal side() const { return m_side; }
    QPointF at(qreal x, qreal y) const { return m_origin + QPointF(x * m_side, y * m_side); }

private:
    QPainter& m_painter;
    qreal m_side;
    QPointF m_origin;
};

}  // namespace ov
