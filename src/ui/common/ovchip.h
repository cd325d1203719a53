#pragma once

#include <QColor>

#include "ui/common/ovtappable.h"

namespace ov {

// A rounded choice chip 32 high, with 6 free to its right. The caller owns the selection: a tap
// only calls onTap, and the caller sets the new selected state.
class OvChip : public OvTappable {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    static constexpr int kGapRight = 6;

    explicit OvChip(const QString& label, bool selected = false, std::function<void()> onTap = {},
                    QWidget* parent = nullptr);

    QColor fillColor() const;  // transparent when not selected
    QColor borderColor() const;
    QColor labelColor() const;
    // Where the chip itself is drawn: the widget without the gap at its right.
    QRectF chipRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ov
