#pragma once

#include <QWidget>

namespace ov {

class Navigator;

// The wide sign-in frame: the brand panel on the left and, on the right, a framed area with a
// navigator of its own in which the server search and the sign-in run.
class DesktopAuth : public QWidget {
public:
    static constexpr int kPanelWidth = 520;

    explicit DesktopAuth(QWidget* parent = nullptr);
    Navigator* navigator() const { return m_navigator; }
    QWidget* brandPanel() const { return m_panel; }
    QWidget* frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_panel;
    QWidget* m_frame;
    Navigator* m_navigator;
};

}  // namespace ov
