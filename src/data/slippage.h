#pragma once

#include <QString>

#include <optional>

namespace ov {

// The slippage allowance the service applies to one instrument. The zero rule means none.
struct SlippageRule {
    double points = 0;
    std::optional<QString> mode;       // "symmetric" is drawn on both sides of the price
    std::optional<QString> appliesTo;  // shown unless "both"

    bool operator==(const SlippageRule&) const = default;
};

}  // namespace ov
