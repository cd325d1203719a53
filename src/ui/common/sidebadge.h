#pragma once

#include "data/account.h"
#include "ui/common/pill.h"

namespace ov {

// "BUY" in the up colour or "SELL" in the down colour, each on its own colour at 12 %.
class SideBadge : public Pill {
public:
    explicit SideBadge(Side side, QWidget* parent = nullptr);
    void setSide(Side side);
    Side side() const { return m_side; }

private:
    Side m_side;
};

}  // namespace ov
