#pragma once

#include "ui/common/ovlabel.h"

namespace ov {

// A section caption: the label in capitals, secondary text, size 10, spaced 0.8.
class SectionLabel : public OvLabel {
public:
    explicit SectionLabel(const QString& label, QWidget* parent = nullptr);
    void setLabel(const QString& label);
};

}  // namespace ov
