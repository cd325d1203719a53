#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "core/money.h"
#include "core/theme/ovcolors.h"
#include "data/account.h"

namespace ov {

// The wide layout's signal colours, the same in every theme.
inline constexpr QRgb kDeskRed = 0xFFF0625F;
inline constexpr QRgb kDeskAmber = 0xFFE5A93D;
inline constexpr QRgb kDeskGreen = 0xFF4FCF84;

// The on-surface colour (the theme's text) at the strip's strengths.
QColor deskValueColour(const OvColors& c);    // 100 %
QColor deskLabelColour(const OvColors& c);    // 60 %: labels and the secondary line
QColor deskCaptionColour(const OvColors& c);  // 40 %: the scale's caption
QColor deskLineColour(const OvColors& c);     // 8 %: separating lines

// The running result's colour: red below 0, green above, the value colour at exactly 0.
QColor deskResultColour(const Money& floating, const OvColors& c);
// The margin level's colour: red up to the margin call, amber up to twice it, green above;
// the label colour without a level.
QColor deskLevelColour(std::optional<qint64> level, qint64 marginCall, const OvColors& c);
// "150%", or "—".
QString deskLevelText(std::optional<qint64> level);
// "2.50% of equity · 3 positions · 0.60 lots".
QString deskShareLine(const Me& me, const QList<Position>& open);
// "stop-out 50 · call 100 · safe 200+".
QString deskScaleCaption(qint64 marginCall, qint64 stopOut);

// The margin scale over 0 to 2.5 × the margin call, as fractions of its bar: where red turns
// amber, where amber turns green and where the marker stands (0 without a level). With a
// margin call of 0 the whole bar is green and the marker stands at the right end for a level
// above 0, at the left end otherwise.
struct DeskScale {
    double stopOut = 0;
    double call = 0;
    double marker = 0;
    bool operator==(const DeskScale&) const = default;
};
DeskScale deskScale(std::optional<qint64> level, qint64 marginCall, qint64 stopOut);
// The marker's left edge on a bar `width` wide.
qreal deskMarkerLeft(double marker, qreal width);

// The band of account figures across the top of the wide terminal, 86 high, with a line under
// it: the running result large, the money figures, the margin level with its scale, the
// leverage.
class DesktopStrip : public QWidget {
public:
    static constexpr int kHeight = 86;

    explicit DesktopStrip(QWidget* parent = nullptr);

    void setData(const Me& me, const QList<Position>& open, int marginCall, int stopOut);
    // While the figures are not live: muted, with the time they last arrived under the result.
    // Nothing: live.
    void setStale(const std::optional<std::optional<QDateTime>>& updatedAt);
    bool stale() const { return m_stale.has_value(); }

    const Me& me() const { return m_me; }
    QString shareLine() const;
    // The margin scale's bar and marker as painted.
    QRectF barRect() const;
    QRectF markerRect() const;
    // The running result's arrow; empty at 0.
    QRectF arrowRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout;
    Layout layout() const;
    // Equity, balance, margin used, free margin, margin level and leverage as shown.
    QStringList figureValues() const;

    Me m_me;
    QList<Position> m_open;
    qint64 m_marginCall = 100;
    qint64 m_stopOut = 50;
    std::optional<std::optional<QDateTime>> m_stale;
};

}  // namespace ov
