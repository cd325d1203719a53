#pragma once

#include <QObject>
#include <QPointer>

class QWindow;

namespace ov {

// Whether the application is in front for polling: its window is shown and not minimised.
// A visible window without keyboard focus still counts, so prices keep moving on screen.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QObject* parent = nullptr) : QObject(parent) {}

    bool resumed() const { return m_resumed; }
    // Follows the given window from now on.
    void watch(QWindow* window);
    // For tests and for platforms that report it themselves.
    void setResumed(bool resumed);

signals:
    void resumedChanged(bool resumed);

private:
    void update();

    QPointer<QWindow> m_window;
    bool m_resumed = true;
};

}  // namespace ov
