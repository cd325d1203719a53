#include "ui/common/navigator.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace ov {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {}

Navigator* Navigator::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w)) return nav;
    }
    return nullptr;
}

void Navigator::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    if (QWidget* focus = page->focusWidget()) focus->setFocus();
    emit pagesChanged();
}

QCoro::Task<> Navigator::pushAndWait(QWidget* page) {
    QPointer<QWidget> guard(page);
    push(page);
    if (guard) co_await qCoro(page, &QObject::destroyed);
}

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
