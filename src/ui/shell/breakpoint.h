#pragma once

#include <QtGlobal>

namespace ov {

// Windows at least this wide get the wide layouts.
inline constexpr qreal kDesktopBreakpoint = 980;

// True for a logical window width of 980 or more; a width that is not a number is narrow.
inline bool isDesktopLayout(qreal width) {
    return width >= kDesktopBreakpoint;
}

}  // namespace ov
