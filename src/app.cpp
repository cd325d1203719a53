#include "app.h"

namespace ov {

OrvaneApp::OrvaneApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OrvaneApp"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x0B, 0x0E, 0x13));
    setPalette(p);
}

}  // namespace ov
