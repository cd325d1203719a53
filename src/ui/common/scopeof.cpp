/*
 * Keeps a scope as a raw pointer in a widget property, so the widget does not own it and it must
 * outlive the lookups.
 */
#include "ui/common/scopeof.h"

#include <QVariant>
#include <QWidget>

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
        // A stored null pointer is still valid here and ends the search.
        if (v.isValid()) return static_cast<Scope*>(v.value<void*>());
    }
    return nullptr;
}

}  // namespace ov
