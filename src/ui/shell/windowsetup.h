#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace ov {

inline constexpr QSize kStartWindowSize{1480, 920};
inline constexpr QSize kMinWindowSize{1100, 700};
inline const QString kProductName = QStringLiteral("OrvaneTrader");

// Where the window opens on a display's available area, its frame taken into account: the
// first size and the minimum size, each made smaller where the area is, centred.
struct WindowFit {
    QRect geometry;  // the client area
    QSize minimum;
};
WindowFit fitWindow(const QRect& area, const QMargins& frame = {});

// Leaves full screen, maximised and minimised states, sizes the window to fit the display under
// the pointer (else the primary one), centres it there, sets its minimum size and title, then
// shows and focuses it. Safe to call with no window.
void prepareWindow(QWidget* window);

}  // namespace ov
