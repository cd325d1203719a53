/*
 * Builds the wide sign-in page from a fixed-width brand panel, a one-pixel line and an area that
 * takes the remaining width. The area centres a frame holding a navigator, which starts with the
 * server search screen. The frame's rounded look comes from an overlay painted above the
 * navigator, so the pages inside need to know nothing of it. Sizes flow down through resize
 * events: the area places the frame, and the frame stretches its overlay.
 */
#include "ui/shell/desktopauth.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "core/version.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/common/brandpicture.h"
#include "ui/common/navigator.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// Reads the theme at the moment of the call, so use it while painting; a stored result would keep
// the old theme's colour.
QColor onSurface(qreal opacity) {
    QColor c = OvContext::colors().text;
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

OvLabel* textLabel(const QString& words, OvLabel::Style style, bool wrap = false) {
    auto* label = new OvLabel(words, std::move(style));
    label->setWordWrap(wrap);
    return label;
}

// Paints the frame's rounded corners and border over its content, so the pages inside are
// clipped to the rounded shape without a hard-edged mask.
class FrameEdge : public QWidget {
public:
    explicit FrameEdge(QWidget* parent) : QWidget(parent) {
        // The overlay covers the whole frame, so without this it would take the clicks meant for
        // the pages below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path; the half-pixel inset keeps the whole stroke inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath inside;
        inside.addRoundedRect(box, 16, 16);
        // Fills just the four corners and the thin rim outside the rounded box, in the page's
        // background colour, which hides the square corners of the content.
        p.fillPath(outside.subtracted(inside), OvContext::colors().background);
        p.setPen(QPen(onSurface(0.08), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 16, 16);
    }
};

class Frame : public QWidget {
public:
    Frame(Navigator* navigator, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        // Leaves room for the border, so the navigator's straight edges do not run under it.
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(navigator);
        // The edge stays out of the layout, since it has to overlap the navigator; resizeEvent
        // sizes it instead.
        m_edge = new FrameEdge(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        m_edge->setGeometry(rect());
        // Keeps the edge above its siblings, as a page covering it would show square corners.
        m_edge->raise();
    }

private:
    FrameEdge* m_edge;
};

// The sign-in area: the frame centred, at most 520 x 820, with 20 on every side.
class FrameArea : public QWidget {
public:
    explicit FrameArea(QWidget* frame) : m_frame(frame) { frame->setParent(this); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // An area of 679 x 900 gives a frame of 520 x 820 at (79, 40); one 459 wide gives 419 with
        // 20 on either side. Below 40 the size stops at 0 instead of going negative.
        const int w = std::max(0, std::min(520, width() - 40));
        const int h = std::max(0, std::min(820, height() - 40));
        m_frame->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }

private:
    QWidget* m_frame;
};

QWidget* makeBrandPanel() {
    auto* panel = new QWidget;
    panel->setFixedWidth(DesktopAuth::kPanelWidth);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(40, 56, 20, 48);
    column->setSpacing(0);
    column->addWidget(BrandPicture::withHeight(kBrandLogoOnDark, 34), 0, Qt::AlignLeft);
    column->addSpacing(48);
    column->addWidget(
        textLabel(QStringLiteral("ONE TERMINAL, EVERY DEVICE"), [](const OvColors& c) {
            QColor dim = c.text;
            dim.setAlphaF(0.6f);
            return text::detailStrong.tracked(1.2)(dim);
        }));
    column->addSpacing(12);
    auto headline = [](const OvColors& c) { return text::displayBoldTight(c.text); };
    column->addWidget(textLabel(QStringLiteral("Same account, same positions,"), headline, true));
    column->addWidget(textLabel(QStringLiteral("more room to work."), headline, true));
    column->addSpacing(18);
    // Turns a text role into a label style at 60% opacity. The role is captured by value because
    // the returned function outlives this call.
    auto dim = [](TextRole role) {
        return [role](const OvColors& c) {
            QColor d = c.text;
            d.setAlphaF(0.6f);
            return role(d);
        };
    };
    column->addWidget(
        textLabel(QStringLiteral("Pick your broker’s server, sign in with your account "
                                 "number and password, and the terminal opens with your "
                                 "watchlist, chart and positions side by side. An "
                                 "investor password opens it read-only."),
                  dim(text::callout.lines(text::kOpen)), true));
    // Takes up the spare height, which pushes the account hint and the version to the bottom.
    column->addStretch(1);
    column->addWidget(
        textLabel(QStringLiteral("Need an account? Open one with your broker, then sign in here."),
                  dim(text::footnote), true));
    column->addSpacing(6);
    column->addWidget(
        textLabel(kVersionText, [](const OvColors& c) { return text::footnote(c.accent); }));
    return panel;
}

}  // namespace

DesktopAuth::DesktopAuth(QWidget* parent)
    : QWidget(parent), m_panel(makeBrandPanel()), m_navigator(new Navigator) {
    setObjectName(QStringLiteral("DesktopAuth"));
    m_navigator->push(new ServerSearchScreen(true));
    m_frame = new Frame(m_navigator);

    auto* area = new FrameArea(m_frame);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_panel);
    row->addSpacing(1);  // the panel's separating line
    // The panel is fixed, so this stretch hands the area the rest: a window 980 wide leaves it 980
    // - 520 - 1 = 459.
    row->addWidget(area, 1);
    repaintOnThemeChange(this);
}

void DesktopAuth::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The line falls in the 1-pixel gap the row leaves after the panel; both positions depend on
    // kPanelWidth, so they move together.
    p.fillRect(QRectF(kPanelWidth, 0, 1, height()), onSurface(0.08));
}

}  // namespace ov
