/*
 * Keeps pages in a QStackedWidget whose last index is the top of the stack. The closing methods go
 * through removeTop, then select the page to show and emit pagesChanged once, however many pages
 * went. pushAndWait suspends its coroutine on the page's destruction, so any way of closing the
 * page resumes it, and wirePageBack hangs a filter on a page that drives its back control and Esc.
 */
#include "ui/common/navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace ov {

namespace {

// Resumes its coroutine once the page has been destroyed. (A qCoro wait on the page's own
// destroyed signal never resumes: its queued call goes to the page and dies with it.)
struct PageGone {
    QPointer<QWidget> page;
    // A page that is already gone will send no destroyed signal, so the coroutine goes on without
    // suspending.
    bool await_ready() const noexcept { return page.isNull(); }
    void await_suspend(std::coroutine_handle<> waiter) {
        QObject::connect(page, &QObject::destroyed, [waiter] {
            // Not inside the page's destructor: from the event loop.
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
        });
    }
    void await_resume() const noexcept {}
};

// A child of the page, so it goes with the page and m_page can be a plain pointer; the back
// control may go earlier and is held by a QPointer.
class PageBack : public QObject {
public:
    PageBack(QWidget* page, QWidget* back) : QObject(page), m_page(page), m_back(back) {
        page->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_page || !m_back) return false;
        if (event->type() == QEvent::Show) {
            const Navigator* nav = Navigator::of(m_page);
            m_back->setVisible(nav && nav->indexOf(m_page) > 0);
            const QWidget* focus = QApplication::focusWidget();
            if (!focus || !(focus == m_page || m_page->isAncestorOf(focus)))
                m_page->setFocus(Qt::OtherFocusReason);
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool esc = key->key() == Qt::Key_Escape &&
                             (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            // A visible back control also tells that the page is not the first, as Show decided.
            if (esc && !key->isAutoRepeat() && m_back->isVisible()) {
                // The page is deleted later, from the event loop, so this filter still exists when
                // the call returns.
                if (Navigator* nav = Navigator::of(m_page)) nav->popPage(m_page);
                return true;
            }
        }
        return false;
    }

private:
    QWidget* m_page;
    QPointer<QWidget> m_back;
};

}  // namespace

void wirePageBack(QWidget* page, QWidget* back) {
    if (page && back) new PageBack(page, back);
}

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {}

Navigator* Navigator::of(const QWidget* widget) {
    // The search starts at the parent, so a Navigator passed in yields the one around it, not
    // itself.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w)) return nav;
    }
    return nullptr;
}

void Navigator::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    // Hands the keyboard to the child that last asked for focus within the page, if there is one.
    if (QWidget* focus = page->focusWidget()) focus->setFocus();
    emit pagesChanged();
}

QCoro::Task<> Navigator::pushAndWait(QWidget* page) {
    PageGone gone{page};
    push(page);
    co_await gone;
}

// removeWidget leaves the page alive as a child of the stack, so it is hidden and deleted here.
// The deletion is deferred because the call may come from a handler inside that very page.
void Navigator::removeTop() {
    QWidget* page = widget(count() - 1);
    removeWidget(page);
    page->hide();
    page->deleteLater();
}

void Navigator::pop() {
    if (count() <= 1) return;
    removeTop();
    setCurrentIndex(count() - 1);
    emit pagesChanged();
}

void Navigator::popPage(QWidget* page) {
    const int at = indexOf(page);
    // indexOf gives -1 for a page not in this stack and 0 for the first; both are left alone. With
    // 4 pages and at = 2, the pages at 3 and 2 go and index 1 is shown.
    if (at <= 0) return;
    while (count() > at) removeTop();
    setCurrentIndex(count() - 1);
    emit pagesChanged();
}

void Navigator::popToFirst() {
    if (count() <= 1) return;
    while (count() > 1) removeTop();
    setCurrentIndex(0);
    emit pagesChanged();
}

}  // namespace ov
