#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

namespace ov {

// "Last updated 14:05:12" (local time): what figures no longer following the service say
// beside them; "Not updated" without a time.
QString lastUpdatedText(const std::optional<QDateTime>& at);

// A small pill in muted text that says since when what it stands over has not been updated.
// Takes no taps.
class StaleNote : public QWidget {
public:
    explicit StaleNote(QWidget* parent = nullptr);
    void setUpdatedAt(const std::optional<QDateTime>& at);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

}  // namespace ov
