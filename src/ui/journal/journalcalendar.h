#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>

#include "core/theme/ovcolors.h"
#include "state/journal/journalformat.h"

namespace ov {

// One month as a Monday-first grid of days 0.78 as wide as high, each traded day shaded by
// the size and sign of its result.
class MonthGrid : public QWidget {
public:
    static constexpr int kGap = 5;
    MonthGrid(QDate month, CalendarMonth days, QString currency, QWidget* parent = nullptr);

    std::function<void(int day)> onDay;
    int rows() const;
    QRectF cellRect(int day) const;
    int dayAt(QPointF point) const;
    QColor cellColour(int day, const OvColors& colours) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QDate m_month;
    CalendarMonth m_days;
    QString m_currency;
};

}  // namespace ov
