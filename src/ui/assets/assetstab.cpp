#include "ui/assets/assetstab.h"

namespace ov {

AssetsTab::AssetsTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AssetsTab"));
}

}  // namespace ov
