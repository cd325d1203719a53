/*
 * Builds a modal dialog with two calendars side by side and lets it be accepted only when the days
 * are in order. A change of selection runs check, which shows or clears the message; the confirm
 * button runs useRange, which checks again before closing. from() and to() read the calendars
 * directly, so there is no second copy of the range to keep in step.
 */
#include "ui/common/rangedialog.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/textroles.h"

namespace ov {

RangeDialog::RangeDialog(const QDate& earliest, const QDate& latest, const QDate& from,
                         const QDate& to, QWidget* parent, const QString& title)
    : QDialog(parent) {
    setObjectName(QStringLiteral("RangeDialog"));
    setWindowTitle(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSheetSide, 16, kSheetSide, 16);
    column->setSpacing(10);
    column->addWidget(new OvLabel(
        title, [](const OvColors& c) { return text::sheetTitleStrong(c.text); }, this));
    auto* calendars = new QHBoxLayout;
    calendars->setSpacing(16);
    auto side = [&](const QString& caption, const QDate& day) {
        auto* box = new QVBoxLayout;
        box->addWidget(
            new OvLabel(caption, [](const OvColors& c) { return text::tinyStrongCaps(c.text2); }));
        auto* calendar = new QCalendarWidget(this);
        // The limits go in before the day, because the calendar keeps its selected day within
        // them.
        calendar->setMinimumDate(earliest);
        calendar->setMaximumDate(latest);
        calendar->setSelectedDate(day);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setFirstDayOfWeek(Qt::Monday);
        calendar->setGridVisible(false);
        // Connected after the day is set, so that presetting it does not run check while m_problem
        // does not exist yet.
        connect(calendar, &QCalendarWidget::selectionChanged, this, [this] { check(); });
        box->addWidget(calendar);
        calendars->addLayout(box);
        return calendar;
    };
    m_from = side(QStringLiteral("FROM"), from);
    m_to = side(QStringLiteral("TO"), to);
    // This also gives the captions, made without a parent, to the dialog.
    column->addLayout(calendars);
    m_problem = new OvLabel(
        {}, [](const OvColors& c) { return text::body(c.down); }, this);
    column->addWidget(m_problem);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new OvButton(
        QStringLiteral("Cancel"), [this] { reject(); }, BtnKind::ghost);
    m_use = new OvButton(QStringLiteral("Use range"), [this] { useRange(); });
    buttons->addWidget(cancel);
    buttons->addWidget(m_use);
    column->addLayout(buttons);
    // A starting range that is out of order shows its message at once.
    check();
}

QDate RangeDialog::from() const {
    return m_from->selectedDate();
}

QDate RangeDialog::to() const {
    return m_to->selectedDate();
}

// One day is a valid range: 5 March to 5 March gives an empty string, 6 March to 5 March gives the
// message.
QString RangeDialog::problem() const {
    return from() > to() ? QStringLiteral("The first day must not be after the last day.")
                         : QString();
}

void RangeDialog::check() {
    m_problem->setText(problem());
}

void RangeDialog::useRange() {
    check();
    if (problem().isEmpty()) accept();
}

}  // namespace ov
