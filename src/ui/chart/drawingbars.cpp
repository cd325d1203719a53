/*
 * Builds the two floating panels of drawing mode out of small self-painted widgets: a banner for
 * the armed tool and a bar for the selected drawing. Callers push state in through setState or
 * setDrawing, and taps go back out through the callbacks given to the constructors, so neither
 * panel changes a drawing itself. Both panels report a width summed by hand from the margins, gaps
 * and button sizes their layouts use, so the sums and the constructors must change together.
 */
#include "ui/chart/drawingbars.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

#include "core/theme/ovtext.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/drawsheet.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtappable.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

OvText hintStyle(const OvColors& c) {
    return text::noteMedium(c.text);
}
OvText cancelStyle(const OvColors& c) {
    return text::bodyStrong(c.accentText);
}

}  // namespace

// Stands in namespace ov, not in an unnamed one, because the header forward-declares it for
// ToolBanner::m_icon. Mouse events pass through it to the banner.
class ToolMark : public QWidget {
public:
    explicit ToolMark(QWidget* parent) : QWidget(parent) {
        setFixedSize(18, 18);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTool(DrawTool tool) {
        m_tool = tool;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintDrawToolIcon(p, QRectF(rect()), m_tool, OvContext::colors().accent);
    }

private:
    DrawTool m_tool = DrawTool::trendline;
};

// The repeat icon: accent while on, secondary text while off.
class KeepToggle : public OvTappable {
public:
    // A tap runs the callback, and nothing here flips the state: the owner does that with setOn,
    // by way of ToolBanner::setState. The first setOn(false) fills in the tooltip and the
    // accessible name.
    KeepToggle(std::function<void()> onTap, QWidget* parent) : OvTappable(true, parent) {
        setOnTap(std::move(onTap));
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setOn(false);
    }
    void setOn(bool on) {
        setSelected(on);
        const QString tip =
            on ? QStringLiteral("Keep drawing: on") : QStringLiteral("Keep drawing: off");
        setToolTip(tip);
        setAccessibleName(tip);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hover box is the 36 pixel square less 2 on each side, so a radius of 16 turns its 32
        // pixels into a circle.
        if (underMouse())
            paintBox(p, QRectF(rect()).adjusted(2, 2, -2, -2), 16, c.raised, Qt::transparent);
        paintOvIcon(p, QRectF((width() - 20) / 2.0, (height() - 20) / 2.0, 20, 20), OvIcon::repeat,
                    isSelected() ? c.accent : c.text2);
        if (showsFocusRing()) paintFocusRing(p, rect(), height() / 2.0);
    }
};

namespace {

class CancelText : public OvTappable {
public:
    CancelText(std::function<void()> onTap, QWidget* parent) : OvTappable(false, parent) {
        setOnTap(std::move(onTap));
        setText(QStringLiteral("Cancel"));
        setAccessibleName(QStringLiteral("Cancel"));
        setCursor(Qt::PointingHandCursor);
        repaintOnThemeChange(this);
    }
    // Measures with the style paintEvent draws in, leaves 10 pixels on either side and rounds up
    // so the text is not squeezed: a text 44.2 wide gives 65.
    QSize sizeHint() const override {
        return QSize(int(std::ceil(textWidth(cancelStyle(OvContext::colors()), text()) + 20)), 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) paintBox(p, QRectF(rect()), 10, c.raised, Qt::transparent);
        drawTextLine(p, QRectF(rect()), Qt::AlignCenter, cancelStyle(c), text());
        if (showsFocusRing()) paintFocusRing(p, rect(), 10);
    }
};

}  // namespace

// A channel takes three anchors. With two fixed its base line is done, and the third sets the
// width; before that it shows the tool's general hint.
QString toolBannerHint(DrawTool tool, int placed) {
    if (tool == DrawTool::channel && placed == 2) return QStringLiteral("Set the channel width");
    return drawToolHint(tool);
}

// ---- the tool banner

ToolBanner::ToolBanner(std::function<void()> onKeepDrawing, std::function<void()> onCancel,
                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ToolBanner"));
    repaintOnThemeChange(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 4, 6, 4);
    // The layout's own spacing is off, so the gaps are the explicit 8 and 6 that sizeHint adds up.
    row->setSpacing(0);
    m_icon = new ToolMark(this);
    row->addWidget(m_icon);
    row->addSpacing(8);
    m_hint = new OvLabel({}, hintStyle, this);
    m_hint->setObjectName(QStringLiteral("toolHint"));
    row->addWidget(m_hint, 1);
    row->addSpacing(6);
    m_keep = new KeepToggle(std::move(onKeepDrawing), this);
    m_keep->setObjectName(QStringLiteral("keepDrawing"));
    row->addWidget(m_keep);
    m_cancel = new CancelText(std::move(onCancel), this);
    m_cancel->setObjectName(QStringLiteral("cancelDrawing"));
    row->addWidget(m_cancel);
}

// Defined here because the conversion to OvTappable needs the full KeepToggle type, which the
// header merely forward-declares.
OvTappable* ToolBanner::keepToggle() const {
    return m_keep;
}

// Takes the whole state at once and must be called again after an anchor is placed or the toggle
// changes, as the banner follows neither by itself. A new hint changes sizeHint, hence
// updateGeometry.
void ToolBanner::setState(DrawTool tool, int placed, bool keepDrawing) {
    m_tool = tool;
    m_icon->setTool(tool);
    m_hint->setText(toolBannerHint(tool, placed));
    m_keep->setOn(keepDrawing);
    updateGeometry();
}

QString ToolBanner::hint() const {
    return m_hint->text();
}

// Left margin 14, mark 18, gap 8, hint, gap 6, toggle 36, Cancel, right margin 6. A hint 100 wide
// beside a Cancel of 65 gives 88 + 100 + 65 = 253.
QSize ToolBanner::sizeHint() const {
    const qreal hint = textWidth(hintStyle(OvContext::colors()), m_hint->text());
    return QSize(int(std::ceil(14 + 18 + 8 + hint + 6 + 36 + m_cancel->sizeHint().width() + 6)),
                 kHeight);
}

void ToolBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintGlass(p, r, OvContext::colors(), 999);
}

// ---- the selection bar

SelectionBar::SelectionBar(std::function<void()> onEditNote, std::function<void()> onDelete,
                           std::function<void()> onDone, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("SelectionBar"));
    repaintOnThemeChange(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(0);
    m_label = new OvLabel({}, hintStyle, this);
    m_label->setObjectName(QStringLiteral("selectionText"));
    row->addWidget(m_label, 1);
    row->addSpacing(4);
    m_edit = new ChartIconBtn(OvIcon::editNote, QStringLiteral("Edit note"), std::move(onEditNote),
                              this);
    m_delete = new ChartIconBtn(OvIcon::trash, QStringLiteral("Delete drawing"),
                                std::move(onDelete), this);
    m_done = new ChartIconBtn(OvIcon::check, QStringLiteral("Done"), std::move(onDone), this);
    m_edit->setObjectName(QStringLiteral("editNote"));
    m_delete->setObjectName(QStringLiteral("deleteDrawing"));
    m_done->setObjectName(QStringLiteral("doneDrawing"));
    row->addWidget(m_edit);
    row->addWidget(m_delete);
    row->addWidget(m_done);
}

// Hiding the edit button narrows the bar just as a shorter label does, so the layout is told after
// both have changed.
void SelectionBar::setDrawing(const Drawing& drawing) {
    m_label->setText(selectionText(drawing));
    m_edit->setVisible(drawing.tool() == DrawTool::text && !drawing.locked());
    updateGeometry();
}

QString SelectionBar::text() const {
    return m_label->text();
}

// isVisibleTo asks whether the button would show once the bar does, so the width is right even
// before the bar is on screen. At 42 pixels a button, a label 60.5 wide gives 161 with two buttons
// and 203 with three.
QSize SelectionBar::sizeHint() const {
    const qreal label = textWidth(hintStyle(OvContext::colors()), m_label->text());
    const int buttons = (m_edit->isVisibleTo(this) ? 3 : 2) * 42;
    return QSize(int(std::ceil(12 + label + 4 + buttons)), kHeight);
}

void SelectionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintGlass(p, r, OvContext::colors(), 14);
}

}  // namespace ov
