#include "ui/desktop/desktoppositions.h"

namespace ov {

DesktopPositions::DesktopPositions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DesktopPositions"));
}

}  // namespace ov
