#pragma once

#include <QString>
#include <QWidget>

#include "ui/common/toast.h"

namespace ov::test {

// The text of the toast shown over `window`; empty when none is shown.
inline QString toastText(const QWidget* window) {
    const QWidget* t = currentToast(window);
    return t ? t->accessibleName() : QString();
}

// Whether the toast shown over `window` is an error toast.
inline bool toastIsError(const QWidget* window) {
    const QWidget* t = currentToast(window);
    return t && t->property("error").toBool();
}

}  // namespace ov::test
