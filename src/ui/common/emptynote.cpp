#include "ui/common/emptynote.h"

namespace ov {

EmptyNote::EmptyNote(const QString& message, QWidget* parent)
    : OvLabel(
          message, [](const OvColors& c) { return ov(c.text2, 13, 400, 1.5); }, parent) {
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

}  // namespace ov
