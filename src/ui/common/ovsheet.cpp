/*
 * Runs a modal bottom sheet as a child widget covering its window, and resumes the coroutine
 * waiting for its answer. Opening builds the panel and starts the slide and fade; setting the
 * content measures it and starts them again from below the window. Closing goes through finish(),
 * which marks the shared wait as done, queues the coroutine's resumption, gives the focus back and
 * slides the panel out before the sheet deletes itself. A value must be stored in the wait before
 * finish() runs. If the window is destroyed first, the destructor releases the waiter without a
 * value.
 */
#include "ui/common/ovsheet.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

constexpr int kSlideInMs = 250;
constexpr int kSlideOutMs = 200;
const char* const kToastName = "ovToast";

class SheetPanel : public QWidget {
public:
    SheetPanel(qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius) {
        setAttribute(Qt::WA_NoMousePropagation);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bottom edge sits below the window's edge, so only the top and sides show a border.
        const QRectF box = QRectF(rect()).adjusted(0, 0, 0, m_radius);
        painter.fillPath(topRoundedRect(box, m_radius), c.surface);
        painter.setPen(QPen(c.line, 1));
        painter.setBrush(Qt::NoBrush);
        // The half-unit inset puts the 1-wide line in the middle of a pixel row, so it stays
        // sharp.
        painter.drawPath(topRoundedRect(box.adjusted(0.5, 0.5, -0.5, 0), m_radius - 0.5));
    }
    // Presses on the panel's own background must not reach the scrim.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    qreal m_radius;
};

// Resumes the waiting coroutine on the next turn of the event loop, never from inside the
// sheet's own event handling.
void resumeLater(const std::shared_ptr<detail::SheetWait>& wait) {
    // The timer hangs on the application and holds the wait by shared pointer, so it still fires
    // after the sheet is deleted. Taking the handle out of the wait ensures a coroutine is resumed
    // at most once; an empty handle means nobody was suspended.
    QTimer::singleShot(0, qApp, [wait] {
        if (auto waiter = std::exchange(wait->waiter, {})) waiter.resume();
    });
}

}  // namespace

// The context may be a widget deep inside the window; the sheet becomes a child of its top-level
// window, which then owns it.
OvSheet* OvSheet::open(QWidget* context, std::shared_ptr<detail::SheetWait> wait,
                       const SheetStyle& style) {
    if (!context) return nullptr;
    QWidget* window = context->window();
    return new OvSheet(window, std::move(wait), style);
}

QList<OvSheet*> OvSheet::openSheets(const QWidget* window) {
    QList<OvSheet*> out;
    if (!window) return out;
    // Qt keeps children in stacking order and raise() moves a widget to the end, so this order
    // runs from bottom to top.
    for (QObject* child : window->children())
        if (auto* sheet = qobject_cast<OvSheet*>(child); sheet && !sheet->isClosing())
            out.append(sheet);
    return out;
}

OvSheet::OvSheet(QWidget* window, std::shared_ptr<detail::SheetWait> wait, const SheetStyle& style)
    : QWidget(window), m_wait(std::move(wait)), m_style(style), m_window(window) {
    // Must be read before the sheet takes the focus below, or there would be nothing to give back
    // on closing.
    m_focusBefore = window->focusWidget();
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    // No layout manages the sheet within the window, so it follows the window's size through this
    // filter.
    window->installEventFilter(this);

    m_panel = new SheetPanel(m_style.cornerRadius, this);
    auto* column = new QVBoxLayout(m_panel);
    // The top border line; the desktop has no bottom safe-area inset or on-screen keyboard.
    column->setContentsMargins(1, 1, 1, 0);
    column->setSpacing(0);
    m_scroll = new QScrollArea(m_panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    m_slide = new QPropertyAnimation(m_panel, "pos", this);
    connect(m_slide, &QAbstractAnimation::finished, this, [this] {
        // The same animation also runs the slide out, whose end must not count as an arrival. The
        // second flag keeps the signal to one emission.
        if (m_closing || m_arrived) return;
        m_arrived = true;
        // Whatever took the focus while the panel slid in (a menu closing behind it) hands it
        // back to the sheet's field.
        if (const QWidget* focus = QApplication::focusWidget();
            !focus || !m_content || !m_content->isAncestorOf(focus))
            giveInitialFocus();
        emit arrived();
    });
    m_fade = new QVariantAnimation(this);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_scrim = v.toReal();
        update();
    });

    raise();
    // A toast stays above every sheet.
    if (auto* toast =
            window->findChild<QWidget*>(QLatin1String(kToastName), Qt::FindDirectChildrenOnly))
        toast->raise();
    show();
    setFocus(Qt::OtherFocusReason);
    relayout(true);
}

OvSheet::~OvSheet() {
    if (m_window) m_window->removeEventFilter(this);
    // Reached with the wait still open when the sheet is destroyed without finish(), as when its
    // window goes away. Without this the coroutine would stay suspended for good.
    if (!m_wait->done) {
        m_wait->done = true;
        resumeLater(m_wait);
    }
}

void OvSheet::setContent(QWidget* content) {
    // Replaces earlier content, deleting it. The scroll area takes ownership of the new widget.
    // The filter installed below lets later size changes of the content reach the panel.
    if (m_content) delete m_content;
    m_content = content;
    if (!content) return;
    m_scroll->setWidget(content);
    // The panel paints the surface; setWidget turned the content's own fill on.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    relayout(true);
    giveInitialFocus();
}

// A content builder may call this before its widget is in the sheet. The attempt below then does
// nothing, and setContent tries again once the content is in place.
void OvSheet::focusWhenShown(QWidget* child, bool selectText) {
    m_initialFocus = child;
    m_selectText = selectText;
    giveInitialFocus();
}

void OvSheet::giveInitialFocus() {
    QWidget* child = m_initialFocus;
    // Called from several places, so it checks that the child still exists, belongs to the current
    // content and is visible, and leaves the focus alone otherwise.
    if (!child || m_closing || !m_content || !m_content->isAncestorOf(child) || !child->isVisible())
        return;
    child->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(child); edit && m_selectText) edit->selectAll();
}

// In a window of 800 by 900 with the default style, the width is 640 and the cap is 506. Content
// 300 high gives a panel 301 high at (80, 599); content 700 high is held at 506 and scrolls.
QRect OvSheet::panelTarget() const {
    const int w = std::min(width(), kMaxWidth);
    const int cap = int(height() * std::clamp(m_style.maxHeight, 0.0, 1.0));
    int wanted = 0;
    if (m_content) {
        // The layout's left and right margins take 1 each, so wrapped text is measured at the
        // width it will really get. The top margin is the 1 added to the height below.
        const int inner = w - 2;
        wanted = m_content->hasHeightForWidth() ? m_content->heightForWidth(inner)
                                                : m_content->sizeHint().height();
        wanted =
            std::max({wanted, m_content->minimumSizeHint().height(), m_content->minimumHeight()});
    }
    if (m_style.fillHeight) wanted = cap;
    // The upper bound is kept at 1 or more because std::clamp needs its bounds in order, even in a
    // window with no height.
    const int h = std::clamp(wanted + 1, 1, std::max(1, cap));
    return QRect((width() - w) / 2, height() - h, w, h);
}

void OvSheet::relayout(bool animate) {
    m_relayoutQueued = false;
    if (m_closing) return;
    const QRect target = panelTarget();
    if (animate) {
        m_slide->stop();
        // Starts one panel height below the target, just out of sight under the window's bottom
        // edge. The fade instead starts from the present scrim, so a restart does not flash.
        m_panel->setGeometry(target.translated(0, target.height()));
        m_slide->setDuration(kSlideInMs);
        m_slide->setEasingCurve(QEasingCurve::OutCubic);
        m_slide->setStartValue(m_panel->pos());
        m_slide->setEndValue(target.topLeft());
        m_slide->start();
        m_fade->stop();
        m_fade->setDuration(kSlideInMs);
        m_fade->setStartValue(m_scrim);
        m_fade->setEndValue(1.0);
        m_fade->start();
        return;
    }
    // During the slide in, only the size and the end point change; setting the geometry directly
    // would make the panel jump.
    if (m_slide->state() == QAbstractAnimation::Running) {
        m_panel->resize(target.size());
        m_slide->setEndValue(target.topLeft());
    } else {
        m_panel->setGeometry(target);
    }
}

void OvSheet::dismiss() {
    finish();
}

void OvSheet::finish() {
    if (m_closing) return;
    // Set before the focus changes and the closed signal, since either may lead back here; a
    // second call then returns at once.
    m_closing = true;
    if (!m_wait->done) {
        m_wait->done = true;
        resumeLater(m_wait);
    }
    // The window underneath is usable at once, while the panel slides out.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_focusBefore) m_focusBefore->setFocus(Qt::OtherFocusReason);
    // The earlier focus widget may be gone or may refuse the focus. Keys must not keep going to a
    // sheet that is sliding out.
    if (QWidget* focus = QApplication::focusWidget();
        focus && (focus == this || isAncestorOf(focus)))
        focus->clearFocus();
    emit closed();

    m_slide->stop();
    m_slide->setDuration(kSlideOutMs);
    m_slide->setEasingCurve(QEasingCurve::InCubic);
    m_slide->setStartValue(m_panel->pos());
    m_slide->setEndValue(QPoint(m_panel->x(), height()));
    m_fade->stop();
    m_fade->setDuration(kSlideOutMs);
    m_fade->setStartValue(m_scrim);
    m_fade->setEndValue(0.0);
    // Connected only now, so that the end of the slide in does not delete the sheet.
    connect(m_slide, &QAbstractAnimation::finished, this, &QObject::deleteLater);
    m_slide->start();
    m_fade->start();
}

bool OvSheet::event(QEvent* event) {
    // Esc belongs to the sheet while it has the focus, whatever shortcuts the window has.
    if (event->type() == QEvent::ShortcutOverride) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool OvSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize) {
        setGeometry(m_window->rect());
        relayout(false);
    } else if (watched == m_content && event->type() == QEvent::LayoutRequest &&
               !m_relayoutQueued) {
        // A burst of layout requests leads to one relayout on the next turn of the event loop;
        // relayout clears the flag.
        m_relayoutQueued = true;
        QTimer::singleShot(0, this, [this] { relayout(false); });
    }
    return QWidget::eventFilter(watched, event);
}

void OvSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The style's opacity is reached only when the fade is complete: 0.54 at half fade gives 0.27.
    painter.fillRect(rect(), withOpacity(Qt::black, m_style.scrimOpacity * m_scrim));
}

void OvSheet::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Presses beside the panel count as the scrim too, where the window is wider than the panel.
    if (!m_panel->geometry().contains(event->position().toPoint())) dismiss();
}

void OvSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Tab and Shift+Tab stay within the sheet.
bool OvSheet::focusNextPrevChild(bool next) {
    QWidget* start = QApplication::focusWidget();
    // With the focus outside the sheet, the search starts from the sheet itself. The chain runs
    // through the whole window, so widgets outside the sheet are skipped until the walk comes
    // round to its start.
    if (!start || !isAncestorOf(start)) start = this;
    QWidget* w = start;
    for (int guard = 0; guard < 10000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start) break;
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

namespace {

// The buttons keep their own copies of the sheet reference, which holds the sheet weakly, so a
// click during the slide out changes nothing.
QWidget* confirmContent(const SheetRef<bool>& sheet, const QString& message,
                        const QString& confirmLabel, const QString& title, bool danger) {
    auto* content = new QWidget;
    const SheetScaffold frame = sheetScaffold(content, title);
    auto* text = new OvLabel(
        message, [](const OvColors& c) { return text::labelParagraph(c.text2); }, content);
    text->setWordWrap(true);
    QVBoxLayout* body = frame.addBody(4, 20);
    body->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* cancel = new OvButton(
        QStringLiteral("Cancel"), [sheet] { sheet.close(false); }, BtnKind::ghost, content);
    auto* confirm = new OvButton(
        confirmLabel, [sheet] { sheet.close(true); }, danger ? BtnKind::danger : BtnKind::primary,
        content);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    confirm->setObjectName(QStringLiteral("confirmAccept"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    body->addLayout(buttons);
    return content;
}

}  // namespace

QCoro::Task<bool> confirmSheet(QWidget* context, QString message, QString confirmLabel,
                               QString title, bool danger) {
    const SheetBuilder<bool> builder = [message, confirmLabel, title,
                                        danger](const SheetRef<bool>& sheet) {
        return confirmContent(sheet, message, confirmLabel, title, danger);
    };
    const std::optional<bool> answer = co_await showOvSheet<bool>(context, builder);
    // Dismissing the sheet or losing the window gives no value, which counts as a refusal just
    // like Cancel.
    co_return answer.value_or(false);
}

}  // namespace ov
