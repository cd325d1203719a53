/*
 * Builds a word-wrapped label centred both ways that expands to fill its space, its colour picked
 * from the palette by a function.
 */
#include "ui/common/emptynote.h"
#include "ui/common/textroles.h"

namespace ov {

EmptyNote::EmptyNote(const QString& message, QWidget* parent)
    : OvLabel(
          message, [](const OvColors& c) { return text::bodyOpen(c.text2); }, parent) {
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

}  // namespace ov
