#include "ui/chart/charttab.h"

namespace ov {

ChartTab::ChartTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChartTab"));
}

}  // namespace ov
