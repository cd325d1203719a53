#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;

namespace ov {

class OvLabel;
class OvButton;

// A date-range picker: two calendars (from, to) between the earliest and latest day, starting
// on the given range, under a title saying what the range is for. "Use range" is refused
// while from is after to.
class RangeDialog : public QDialog {
    Q_OBJECT
public:
    RangeDialog(const QDate& earliest, const QDate& latest, const QDate& from, const QDate& to,
                QWidget* parent = nullptr, const QString& title = QStringLiteral("History period"));

    QCalendarWidget* fromCalendar() const { return m_from; }
    QCalendarWidget* toCalendar() const { return m_to; }
    QDate from() const;
    QDate to() const;
    // Accepts when the range is in order; otherwise shows why and stays open.
    void useRange();
    QString problem() const;

private:
    void check();

    QCalendarWidget* m_from;
    QCalendarWidget* m_to;
    OvLabel* m_problem;
    OvButton* m_use;
};

}  // namespace ov
