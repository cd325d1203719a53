#include "ui/account/accounttab.h"

namespace ov {

AccountTab::AccountTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AccountTab"));
}

}  // namespace ov
