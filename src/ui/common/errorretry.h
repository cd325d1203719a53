#pragma once

#include <QWidget>

#include <functional>

namespace ov {

class OvLabel;
class OvTextButton;

// A failure in words, centred in the down colour, with a "Try again" button under it.
class ErrorRetry : public QWidget {
    Q_OBJECT
public:
    ErrorRetry(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    void setOnRetry(std::function<void()> onRetry);
    OvLabel* messageLabel() const { return m_message; }
    OvTextButton* retryButton() const { return m_retry; }

private:
    OvLabel* m_message;
    OvTextButton* m_retry;
};

}  // namespace ov
