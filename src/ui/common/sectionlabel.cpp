#include "ui/common/sectionlabel.h"

namespace ov {

SectionLabel::SectionLabel(const QString& label, QWidget* parent)
    : OvLabel(
          label.toUpper(),
          [](const OvColors& c) { return ov(c.text2, 10, 400, std::nullopt, 0.8); }, parent) {}

void SectionLabel::setLabel(const QString& label) {
    setText(label.toUpper());
}

}  // namespace ov
