#pragma once

#include <QAbstractButton>

#include <functional>

namespace ov {

// The base of the painted controls that react to a tap: a focusable button that runs a plain
// callback on a click, Space or Enter, and tells its paint code whether focus came from the
// keyboard (for the focus ring). Its checked state only reports "selected" to accessibility: a
// tap never toggles it; the caller sets it.
class OvTappable : public QAbstractButton {
    Q_OBJECT
public:
    // reportsSelection: whether the control has a selected state (chips, segments, swatches).
    explicit OvTappable(bool reportsSelection, QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    bool hasOnTap() const { return bool(m_onTap); }
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }

protected:
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }
    // Runs the callback; the default click handler. Subclasses may refuse taps first.
    virtual void tap();

    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onTap;
    bool m_keyboardFocus = false;
};

}  // namespace ov
