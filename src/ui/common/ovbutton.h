#pragma once

#include <QColor>

#include "ui/common/ovtappable.h"

class QVariantAnimation;

namespace ov {

enum class BtnKind { primary, ghost, danger };

// The terminal's full-width button. Without an action it is dimmed and does nothing; while busy
// it shows a spinner in place of its label and ignores taps, at full opacity.
class OvButton : public OvTappable {
    Q_OBJECT
public:
    explicit OvButton(const QString& label, std::function<void()> onTap = {},
                      BtnKind kind = BtnKind::primary, QWidget* parent = nullptr);

    // An empty function takes the action away (dimmed, out of the focus chain).
    void setOnTap(std::function<void()> onTap);
    void setLabel(const QString& label);
    void setKind(BtnKind kind);
    BtnKind kind() const { return m_kind; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // 48 unless set.
    void setButtonHeight(int height);

    // The current kind's colours with the colours in force.
    QColor labelColor() const;
    QColor fillColor() const;    // transparent when the kind has no fill
    QColor borderColor() const;  // transparent when the kind has no border
    qreal paintOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void tap() override;
    void paintEvent(QPaintEvent* event) override;

private:
    BtnKind m_kind;
    bool m_busy = false;
    int m_height = 48;
    QVariantAnimation* m_spin = nullptr;
};

}  // namespace ov
