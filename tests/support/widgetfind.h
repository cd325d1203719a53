#pragma once

#include <QWidget>

namespace ov::test {

// The first descendant of `root` of type T (screens need no Q_OBJECT for this), optionally
// only among the visible ones.
template <typename T>
T* findWidget(const QWidget* root, bool visibleOnly = true) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (visibleOnly && !w->isVisible()) continue;
        if (auto* found = dynamic_cast<T*>(w)) return found;
    }
    return nullptr;
}

}  // namespace ov::test
