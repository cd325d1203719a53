#include "ui/deals/dealstab.h"

namespace ov {

DealsTab::DealsTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DealsTab"));
}

}  // namespace ov
