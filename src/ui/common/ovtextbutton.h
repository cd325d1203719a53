#pragma once

#include "core/theme/ovtext.h"
#include "ui/common/ovtappable.h"

namespace ov {

// A text-only button: accent text, size 14, weight 600, no fill.
class OvTextButton : public OvTappable {
    Q_OBJECT
public:
    explicit OvTextButton(const QString& label, std::function<void()> onTap = {},
                          QWidget* parent = nullptr);

    OvText labelStyle() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ov
