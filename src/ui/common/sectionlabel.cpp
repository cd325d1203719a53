/*
 * Puts a label in capitals at construction and in setLabel; text given straight to setText is not
 * converted here.
 */
#include "ui/common/sectionlabel.h"
#include "ui/common/textroles.h"

namespace ov {

SectionLabel::SectionLabel(const QString& label, QWidget* parent)
    : OvLabel(
          label.toUpper(), [](const OvColors& c) { return text::tinyCaps(c.text2); }, parent) {}

void SectionLabel::setLabel(const QString& label) {
    setText(label.toUpper());
}

}  // namespace ov
