#include "ui/common/scopeof.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

#include <stdexcept>

namespace ov {

namespace {
constexpr const char* kScopeProperty = "_ov_scope";
}

void setScope(QWidget* widget, Scope* scope) {
    widget->setProperty(kScopeProperty, QVariant::fromValue(static_cast<void*>(scope)));
}

Scope* findScope(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kScopeProperty);
        if (v.isValid()) return static_cast<Scope*>(v.value<void*>());
    }
    return nullptr;
}

bool mayFindScopeAfter(const QEvent* event) {
    const QEvent::Type type = event->type();
    return type == QEvent::ParentChange || type == QEvent::Show || type == QEvent::Polish;
}

Scope& scopeOf(const QWidget* widget) {
    Scope* scope = findScope(widget);
    if (!scope) throw std::logic_error("widget outside the app's scope");
    return *scope;
}

}  // namespace ov
