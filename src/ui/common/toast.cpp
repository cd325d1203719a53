/*
 * Shows a short message near the bottom of a window, with an optional action button, and removes
 * it after a given time. Both toast() overloads dismiss the toast already showing before creating
 * the next. The showing one is found by its object name among the window's direct children, so no
 * separate record is kept. The widget places itself and does so again when the window is resized.
 */
#include "ui/common/toast.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

const QString kToastName = QStringLiteral("ovToast");
constexpr int kMaxWidth = 560;
constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr int kBottom = 24;

class Toast : public QWidget {
public:
    Toast(QWidget* window, const QString& message, bool error, int ms, const QString& actionLabel,
          std::function<void()> action)
        : QWidget(window), m_message(message), m_error(error) {
        setObjectName(kToastName);
        setAccessibleName(message);
        setProperty("error", error);
        if (action) {
            m_action = new OvTextButton(
                actionLabel,
                [this, action = std::move(action)] {
                    // The lambda belongs to the button, which goes with the toast; the local copy
                    // does not depend on either.
                    const auto run = action;  // the toast goes before it runs
                    dismiss();
                    run();
                },
                this);
            m_action->setObjectName(QStringLiteral("toastAction"));
        } else {
            // A message, not a control: clicks go to what lies beneath.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        window->installEventFilter(this);
        repaintOnThemeChange(this);
        // Placed before show(), so it first appears at its final position.
        place();
        raise();
        show();
        // With `this` as context the timer does nothing if the toast is destroyed earlier.
        QTimer::singleShot(ms, this, [this] { dismiss(); });
    }

    void dismiss() {
        // Deletion is deferred, since this may run inside the button's own click. Clearing the
        // name at once keeps currentToast() from finding the outgoing toast until then.
        setObjectName(QString());
        hide();
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, rect(), 10, c.higher, m_error ? c.down : c.line);
        const OvText style = text::label(c.text);
        painter.setFont(style.font);
        painter.setPen(style.color);
        painter.drawText(rect().adjusted(kPadX, kPadY, -kPadX - actionWidth(), -kPadY),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_message);
    }

private:
    int actionWidth() const { return m_action ? m_action->sizeHint().width() : 0; }
    void place() {
        const QWidget* window = parentWidget();
        // Only the font matters for measuring, so the colour is arbitrary; the role must match the
        // one in paintEvent().
        const OvText style = text::label(Qt::black);
        const QFontMetricsF metrics(style.font);
        // A window 400 wide allows min(560, 368) = 368, less the action's width.
        const int room = std::max(80, std::min(kMaxWidth, window->width() - 32)) - actionWidth();
        // The extra pixel guards a one-line message against wrapping through rounding.
        const int textWidth = std::max(
            40,
            std::min(int(std::ceil(metrics.horizontalAdvance(m_message))) + 1, room - 2 * kPadX));
        const QRectF text =
            metrics.boundingRect(QRectF(0, 0, textWidth, 10000), Qt::TextWordWrap, m_message);
        const int w = textWidth + 2 * kPadX + actionWidth();
        // At least one line high, even for an empty message.
        const int h = int(std::ceil(std::max(text.height(), metrics.height()))) + 2 * kPadY;
        // Near the bottom edge, or just above the topmost open sheet so it covers none of it.
        int bottom = window->height() - kBottom;
        const QList<OvSheet*> sheets = OvSheet::openSheets(window);
        if (!sheets.isEmpty()) bottom = std::min(bottom, sheets.last()->panelTarget().top() - 12);
        // Keeps the top edge from going above the window: with bottom 30 and height 42, bottom
        // becomes 42 and the top 0.
        bottom = std::max(bottom, h);
        setGeometry((window->width() - w) / 2, bottom - h, w, h);
        if (m_action) {
            const QSize a = m_action->sizeHint();
            m_action->setGeometry(w - kPadX / 2 - a.width(), (h - a.height()) / 2, a.width(),
                                  a.height());
        }
    }

    QString m_message;
    bool m_error;
    OvTextButton* m_action = nullptr;
};

}  // namespace

QWidget* currentToast(const QWidget* window) {
    if (!window) return nullptr;
    return window->findChild<QWidget*>(kToastName, Qt::FindDirectChildrenOnly);
}

void toast(QWidget* context, const QString& message, bool error, int ms) {
    if (!context) return;
    QWidget* window = context->window();
    // The cast relies on kToastName being given to no other direct child of the window.
    if (auto* showing = static_cast<Toast*>(currentToast(window))) showing->dismiss();
    new Toast(window, message, error, ms, QString(), {});
}

void toast(QWidget* context, const QString& message, const QString& actionLabel,
           std::function<void()> action, int ms) {
    if (!context) return;
    QWidget* window = context->window();
    if (auto* showing = static_cast<Toast*>(currentToast(window))) showing->dismiss();
    new Toast(window, message, false, ms, actionLabel, std::move(action));
}

}  // namespace ov
