#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

#include "core/money.h"
#include "core/theme/ovcolors.h"
#include "core/theme/ovtext.h"
#include "data/account.h"
#include "reactive/reactive.h"

class QPainter;

namespace ov {

class OvIconButton;
class OvTappable;

// The figures an account strip shows.
struct StripData {
    Money equity{0, QStringLiteral("USD")};
    Money floating{0, QStringLiteral("USD")};
    Money balance{0, QStringLiteral("USD")};
    Money margin{0, QStringLiteral("USD")};
    Money freeMargin{0, QStringLiteral("USD")};
    std::optional<qint64> level;     // margin level in percent; none without one
    std::optional<qint64> leverage;  // 100 for 1:100
    int positions = 0;
    double lots = 0;
    bool operator==(const StripData&) const = default;
};

// As the narrow terminal fills it: the account figures with the open positions' count and lots.
StripData stripDataFrom(const Me& me, const QList<Position>& open);

// The stage of the margin band. It is due when there is a level at or below twice the
// margin-call level.
enum class BandStage { none, closeToCall, marginCall, stopOut };
BandStage bandStage(std::optional<qint64> level, qint64 marginCall, qint64 stopOut);
// "At the stop-out level", "Margin call", "Close to a margin call"; empty for none.
QString bandTitle(BandStage stage);
// The slim band's title: the title, " · " and the level with digit grouping and "%".
QString slimBandTitle(BandStage stage, qint64 level);

QColor stripResultColour(const Money& floating, const OvColors& c);
QColor stripLevelColour(std::optional<qint64> level, qint64 marginCall, qint64 stopOut,
                        const OvColors& c);
QColor bandColour(qint64 level, qint64 marginCall, const OvColors& c);

// Equity above the margin-call point in minor units: equity − round(C × margin / 100), halves
// away from zero.
qint64 cushionMinor(const Money& equity, const Money& margin, qint64 marginCall);
// "100.00 left", or "no cushion left" below one minor unit.
QString cushionText(const Money& equity, const Money& margin, qint64 marginCall);

// Where the marker stands on the band's scale, 0..1: 0.22 at stop-out, 0.48 at margin call,
// 1 at twice the margin call and above. A level of 0 for stop-out or margin call puts it at
// the matching edge.
double bandMarkerPosition(qint64 level, qint64 marginCall, qint64 stopOut);
// The marker's left edge on a scale `width` wide, within 0 and width − 3.
qreal bandMarkerLeft(double position, qreal width);

// "1.25% of equity · 3 positions · 0.60 lots"; "nothing open" without positions; without the
// share when the equity is 0.
QString stripShareLine(const StripData& data);
// The level with digit grouping and "%", or "—".
QString stripLevelText(std::optional<qint64> level);
// "1:100", or "—".
QString stripLeverageText(std::optional<qint64> leverage);

// What both account strips (this one and the wide terminal's) paint alike.
// Captions: 10.5, spaced 1.1, semi-bold unless told.
OvText stripCaptionStyle(const QColor& colour, int weight = 600);
// A scale with round ends in three hard-edged zones, split at the fractions `first` and
// `second` of its width, with a sharp-edged marker over it.
void paintZoneScale(QPainter& painter, const QRectF& bar, double first, double second,
                    const std::array<QColor, 3>& zones, const QRectF& marker,
                    const QColor& markerColour);

// The account's money figures at a glance. The full form (top of the narrow terminal's
// positions tab) adds the share of equity, the open positions and, while due, the margin band,
// whose setting it reads and changes through `scope`'s preferences. The compact form (the chart
// screen's account sheet) shows equity and result over four figures and needs no scope.
class AccountStrip : public QWidget {
public:
    AccountStrip(Scope* scope, bool full, QWidget* parent = nullptr);

    void setData(const StripData& data, int marginCall, int stopOut);

    const StripData& data() const { return m_data; }
    bool isFull() const { return m_full; }
    BandStage stage() const;
    // The margin band setting in force: "full", "slim" or "off".
    const QString& bandSetting() const { return m_setting; }
    bool bandShown() const;
    bool isSlim() const { return bandShown() && m_setting == QLatin1String("slim"); }
    // The band's title as shown; empty without a band.
    QString bandTitleText() const;
    QString cushionLabel() const;
    // The dot after "MARGIN LEVEL" (and its tap) are there while the band is due and off.
    bool levelDotShown() const;
    OvTappable* levelCell() const { return m_levelTap; }
    OvTappable* toggleButton() const;
    OvTappable* hideButton() const { return m_hide; }
    // The full band's scale and its marker; empty without them.
    QRectF scaleRect() const;
    QRectF markerRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout;
    Layout layout() const;
    void setSetting(const QString& setting);
    void chooseBand(const QString& setting);
    void relayout();
    void paintFull(QPainter& painter, const Layout& l);
    void paintCompact(QPainter& painter);
    void paintBand(QPainter& painter, const Layout& l);

    Scope* m_scope;
    bool m_full;
    StripData m_data;
    qint64 m_marginCall = 100;
    qint64 m_stopOut = 50;
    QString m_setting = QStringLiteral("full");
    Subscription m_sub;
    OvTappable* m_levelTap = nullptr;
    OvIconButton* m_toggle = nullptr;
    OvTappable* m_hide = nullptr;
};

}  // namespace ov
