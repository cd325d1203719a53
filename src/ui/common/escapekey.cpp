/*
 * Routes a plain Esc press to registered handlers through a single event filter on the
 * application. onEscape creates the dispatcher on first use, and add keeps the handlers sorted by
 * rank, so eventFilter can ask them in order until one returns true, which consumes the key.
 */
#include "ui/common/escapekey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "ui/common/ovsheet.h"

namespace ov {

namespace {

class EscapeDispatcher : public QObject {
public:
    explicit EscapeDispatcher(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

    void add(QWidget* owner, EscapeRank rank, std::function<bool()> take) {
        // upper_bound places a new handler after those of equal rank, so ties are asked in the
        // order they were registered.
        const auto at =
            std::upper_bound(m_handlers.begin(), m_handlers.end(), rank,
                             [](EscapeRank r, const Handler& h) { return int(r) < int(h.rank); });
        m_handlers.insert(at, Handler{owner, owner, rank, std::move(take)});
        const QObject* key = owner;
        // The QPointer is already null when destroyed is emitted, so entries are matched by the
        // raw address, which is compared and not dereferenced.
        connect(owner, &QObject::destroyed, this, [this, key] {
            std::erase_if(m_handlers, [key](const Handler& h) { return h.key == key; });
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat is skipped so that holding Esc does not run through several handlers.
        if (key->key() != Qt::Key_Escape || key->isAutoRepeat() ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (!OvSheet::openSheets(window).isEmpty()) return false;
        // A handler may add or remove handlers: ask a copy.
        const std::vector<Handler> handlers = m_handlers;
        for (const Handler& h : handlers) {
            // An earlier handler may have deleted this owner while the copy still lists it; the
            // QPointer then reads null.
            if (!h.owner || h.owner->window() != window || !h.owner->isVisible()) continue;
            if (h.take()) return true;
        }
        return false;
    }

private:
    struct Handler {
        QPointer<QWidget> owner;
        const QObject* key;  // the owner, also while it goes
        EscapeRank rank;
        std::function<bool()> take;
    };
    std::vector<Handler> m_handlers;
};

}  // namespace

void onEscape(QWidget* owner, EscapeRank rank, std::function<bool()> take) {
    if (!owner || !qApp) return;
    // The dispatcher dies with qApp; the QPointer notices, and a later application object gets a
    // new one.
    static QPointer<EscapeDispatcher> dispatcher;
    if (!dispatcher) dispatcher = new EscapeDispatcher(qApp);
    dispatcher->add(owner, rank, std::move(take));
}

}  // namespace ov
