#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace ov {

// A failed or declined request to the trading service. The message is ready to be shown to
// the user as it is; status is the reply's HTTP status, absent when no reply came.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<int> status = std::nullopt)
        : m_message(std::move(message)), m_status(status), m_what(m_message.toUtf8()) {}

    const QString& message() const { return m_message; }
    std::optional<int> status() const { return m_status; }
    // A write that went out and got no reply (a time-out or a connection lost after sending):
    // the service may or may not have carried it out.
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    void setOutcomeUnknown() { m_outcomeUnknown = true; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<int> m_status;
    QByteArray m_what;
    bool m_outcomeUnknown = false;
};

}  // namespace ov
