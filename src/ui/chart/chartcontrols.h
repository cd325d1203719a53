#pragma once

// The floating controls of the chart screen: the translucent panel, the pill, the icon button
// with a count badge, the equity chip and the top bar. All painted, all in the colours in force.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/money.h"
#include "core/theme/ovcolors.h"
#include "data/quote.h"
#include "ui/common/ovicon.h"
#include "ui/common/ovtappable.h"

class QPainter;

namespace ov {

class InstrumentPanel;
class TimeframeButton;

// The translucent panel: surface at 90%, corners rounded by radius, a one-pixel line border.
void paintGlass(QPainter& painter, const QRectF& rect, const OvColors& c, qreal radius = 14);

// A pill 36 high: icon and label on the surface at 92% with a line border.
class ChartChip : public OvTappable {
public:
    ChartChip(OvIcon icon, const QString& label, std::function<void()> onTap,
              QWidget* parent = nullptr);
    void setLabel(const QString& label);
    const QString& label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OvIcon m_icon;
    QString m_label;
};

// A 42 x 44 icon button with its tooltip and, above 0, a count badge that takes no taps.
class ChartIconBtn : public OvTappable {
public:
    ChartIconBtn(OvIcon icon, const QString& tooltip, std::function<void()> onPressed,
                 QWidget* parent = nullptr);
    void setBadge(int count);
    int badge() const { return m_badge; }
    QSize sizeHint() const override { return QSize(42, 44); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OvIcon m_icon;
    int m_badge = 0;
};

// "Equity 12,684.50  +184.50" on a fully rounded translucent panel.
class EquityChip : public OvTappable {
public:
    explicit EquityChip(std::function<void()> onTap, QWidget* parent = nullptr);
    // Muted: the figures are not live, so the result is not coloured.
    void setAmounts(const Money& equity, const Money& floating, bool muted = false);
    bool muted() const { return m_muted; }
    QString equityText() const { return m_equity.format(); }
    QString floatingText() const { return m_floating.format(true); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Money m_equity{0, QStringLiteral("USD")};
    Money m_floating{0, QStringLiteral("USD")};
    bool m_muted = false;
};

// The top bar: the instrument panel (symbol, bid and day change; opens the symbol picker) and
// the tools panel (timeframe, drawing tools, chart menu with the study count as badge).
class ChartTopBar : public QWidget {
public:
    struct Actions {
        std::function<void()> pickSymbol;
        std::function<void()> timeframe;
        std::function<void()> drawTools;
        std::function<void()> chartMenu;
    };
    static constexpr int kHeight = 52;

    ChartTopBar(Actions actions, QWidget* parent = nullptr);

    // Muted: the quote is not live, so its day change is not coloured.
    void setQuote(const Quote& quote, bool muted = false);
    bool quoteMuted() const;
    void setTimeframe(const QString& code);
    void setStudyCount(int count);

    QWidget* instrumentPanel() const;
    QWidget* timeframeButton() const;
    ChartIconBtn* drawButton() const { return m_draw; }
    ChartIconBtn* menuButton() const { return m_menu; }
    QString symbolText() const;
    QString priceText() const;
    QString changeText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    InstrumentPanel* m_instrument;
    TimeframeButton* m_tf;
    ChartIconBtn* m_draw;
    ChartIconBtn* m_menu;
    QRect m_tools;  // the tools panel
};

}  // namespace ov
