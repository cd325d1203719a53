#pragma once

#include <QWidget>

#include <functional>

namespace ov {

// An on/off switch; a flip calls back with the new value, which the
// caller shows with setOn.
class OvSwitch : public QWidget {
    Q_OBJECT
public:
    explicit OvSwitch(std::function<void(bool)> onFlip, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    QSize sizeHint() const override { return {46, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void flip();
    std::function<void(bool)> m_onFlip;
    bool m_on = false;
};

}  // namespace ov
