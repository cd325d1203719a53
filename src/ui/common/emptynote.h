#pragma once

#include "ui/common/ovlabel.h"

namespace ov {

// A note centred in the space it is given, for lists with nothing to show.
class EmptyNote : public OvLabel {
public:
    explicit EmptyNote(const QString& message, QWidget* parent = nullptr);
};

}  // namespace ov
