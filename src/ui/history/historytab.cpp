#include "ui/history/historytab.h"

namespace ov {

HistoryTab::HistoryTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HistoryTab"));
}

}  // namespace ov
