// The journal's Calendar tab: a month of days shaded by their results, and the day sheet with
// the day's plan, review and mood.

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/formats.h"
#include "data/repo.h"
#include "state/journal/journalformat.h"
#include "state/journal/journaltrade.h"
#include "state/session.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/scrollingsheet.h"
#include "ui/common/sheetheader.h"
#include "ui/common/spinner.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"
#include "ui/journal/journalcalendar.h"
#include "ui/journal/journalparts.h"

namespace ov {

// ---- the month grid

MonthGrid::MonthGrid(QDate month, CalendarMonth days, QString currency, QWidget* parent)
    : QWidget(parent), m_month(month), m_days(std::move(days)), m_currency(std::move(currency)) {
    setObjectName(QStringLiteral("journalMonthGrid"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
}

// Blank cells and days together, divided by 7 and rounded up. Six blanks and 31 days give 43 / 7 =
// 6 rows; no blanks and 28 days give 34 / 7 = 4.
int MonthGrid::rows() const {
    return (leadingBlanks(m_month) + m_month.daysInMonth() + 6) / 7;
}

// Seven columns have six gaps between them, and a cell's width is 0.78 of its height. If the gaps
// leave 546 pixels, a cell is 78 by 100, and five rows need 500 plus four gaps. Rounding up keeps
// the last row from being clipped. The formula must stay in step with cellRect().
int MonthGrid::heightForWidth(int width) const {
    const double cell = (width - 6.0 * kGap) / 7.0;
    return int(std::ceil(rows() * (cell / 0.78) + (rows() - 1) * kGap));
}

QSize MonthGrid::sizeHint() const {
    return QSize(560, heightForWidth(560));
}

// Slots count from 0 across the rows, starting with the blanks. With two blanks, day 13 has slot
// 14, which is column 0 of row 2. Painting and hit testing both use this, so a tap lands on the
// day that is drawn there.
QRectF MonthGrid::cellRect(int day) const {
    const int slot = leadingBlanks(m_month) + day - 1;
    const double w = (width() - 6.0 * kGap) / 7.0;
    const double h = w / 0.78;
    return QRectF((slot % 7) * (w + kGap), (slot / 7) * (h + kGap), w, h);
}

// Returns 0 for a point in a gap, on a leading blank or after the last day. Days start at 1, so 0
// cannot be mistaken for one.
int MonthGrid::dayAt(QPointF point) const {
    for (int d = 1; d <= m_month.daysInMonth(); ++d)
        if (cellRect(d).contains(point)) return d;
    return 0;
}

// A day without a row gets the plain surface colour, while a traded day that came out at exactly
// zero gets the muted tone. The strength depends on the month's largest result, so shades compare
// days within one month and not between months. The list is indexed from 0, hence day - 1.
QColor MonthGrid::cellColour(int day, const OvColors& c) const {
    const auto& row = m_days.days[size_t(day - 1)];
    if (!row) return c.surface;
    const QColor tone = row->net > 0 ? c.up : row->net < 0 ? c.down : c.muted;
    return withOpacity(tone, shadeOpacity(row->net, m_days.maxAbs));
}

void MonthGrid::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int d = 1; d <= m_month.daysInMonth(); ++d) {
        const QRectF box = cellRect(d);
        paintBox(p, box, 8, cellColour(d, c), c.hairline);
        const QRectF inner = box.adjusted(6, 4, -6, -4);
        drawTextLine(p, QRectF(inner.left(), inner.top(), inner.width(), 16),
                     Qt::AlignLeft | Qt::AlignVCenter, text::detail(c.text2), QString::number(d));
        const auto& row = m_days.days[size_t(d - 1)];
        // A day without trades shows its number and nothing more.
        if (!row) continue;
        const QString net = journalShort(row->net, m_currency);
        qreal size = 13;
        OvText style = ov(c.text, size, 700);
        // Shrinks the amount in half steps until it fits the cell. It stops at size 7, after at
        // most 12 steps, and a text still too wide is then drawn at that size.
        while (size > 7 && textWidth(style, net) > inner.width()) {
            size -= 0.5;
            style = ov(c.text, size, 700);
        }
        drawTextLine(p, QRectF(inner.left(), inner.center().y() - 6, inner.width(), 18),
                     Qt::AlignHCenter | Qt::AlignVCenter, style, net);
        // The trade count with a short suffix, such as "4t". A missing count is written as 0.
        drawTextLine(p, QRectF(inner.left(), inner.bottom() - 16, inner.width(), 16),
                     Qt::AlignHCenter | Qt::AlignVCenter, text::mini(c.text2),
                     asReceived(row->trades).value_or(QStringLiteral("0")) + QLatin1Char('t'));
    }
}

void MonthGrid::mouseReleaseEvent(QMouseEvent* event) {
    // The point of release decides: a press dragged to another day opens that other day, and a
    // release between cells does nothing.
    const int d = dayAt(event->position());
    if (d > 0 && onDay) onDay(d);
}

namespace {

// ---- the day sheet

class DaySheet : public QWidget {
public:
    // doc: the statistics the row points into.
    DaySheet(Scope& scope, QDate date, std::optional<CalendarDay> row, QString currency,
             JournalDoc doc, SheetRef<bool> sheet)
        : m_scope(scope), m_date(date), m_doc(std::move(doc)), m_sheet(std::move(sheet)) {
        setObjectName(QStringLiteral("journalDaySheet"));
        // fmtDate() is given a date with a time. Noon exists on every date, while midnight can be
        // skipped by a daylight saving change in some zones.
        const SheetScaffold frame = sheetScaffold(this, fmtDate(QDateTime(date, QTime(12, 0))));
        QVBoxLayout* body = frame.addBody(4, 8);

        QString line = QStringLiteral("No trades on this day.");
        int sign = 0;
        bool bold = false;
        if (row) {
            // The sign is used for the colour alone; the amount in the text comes from netValue.
            // Without a row the line stays plain and uncoloured.
            sign = row->net > 0 ? 1 : row->net < 0 ? -1 : 0;
            bold = true;
            line = journalMoney(row->netValue, currency, true) + QStringLiteral(" · ") +
                   asReceived(row->trades).value_or(QStringLiteral("0")) +
                   QStringLiteral(" trades · ") +
                   asReceived(row->wins).value_or(QStringLiteral("0")) + QStringLiteral(" wins");
        }
        auto* summary = new OvLabel(line, [sign, bold](const OvColors& c) {
            return bold ? text::labelBold(signColour(c, sign)) : text::label(c.text2);
        });
        summary->setObjectName(QStringLiteral("journalDaySummary"));
        body->addWidget(summary);

        // Loading, a failed load with its retry, or the form.
        m_state = new StatePane(QStringLiteral("journal"), this, 24, 2.5);
        body->addWidget(m_state);
        m_form = new QWidget;
        auto* form = new QVBoxLayout(m_form);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(8);
        form->addWidget(sheetCaption(QStringLiteral("PLAN"), m_form));
        m_plan =
            new TextArea(QStringLiteral("Bias, levels to watch, what you will and will not trade"),
                         2, 4, m_form);
        m_plan->setObjectName(QStringLiteral("journalPlan"));
        form->addWidget(m_plan);
        form->addSpacing(4);
        form->addWidget(sheetCaption(QStringLiteral("REVIEW"), m_form));
        m_review = new TextArea(
            QStringLiteral("Did you follow the plan? What worked, what to change tomorrow"), 3, 5,
            m_form);
        m_review->setObjectName(QStringLiteral("journalReview"));
        form->addWidget(m_review);
        form->addSpacing(4);
        form->addWidget(sheetCaption(QStringLiteral("MOOD"), m_form));
        m_moods = new QWidget(m_form);
        m_moods->setObjectName(QStringLiteral("journalMoods"));
        // Passing the widget installs the layout on it, and fillMoods() reaches it again through
        // layout().
        new FlowLayout(m_moods, 8);
        form->addWidget(m_moods);

        body->addSpacing(8);
        // Created without an action. load() supplies one when the notes have arrived.
        m_save = new OvButton(QStringLiteral("Save day"), {}, BtnKind::primary, this);
        m_save->setObjectName(QStringLiteral("journalSaveDay"));
        m_save->setButtonHeight(48);
        body->addWidget(m_save);

        // The list of moods and the day's notes load independently. Both paths call fillMoods(),
        // so the chips come out right whichever arrives last.
        m_options = m_scope.listen(journalOptionsProvider,
                                   [this](const Async<JournalOptions>&) { fillMoods(); });
        // Last in the constructor, because load() uses the state pane and the Save button straight
        // away.
        load();
    }

private:
    // Save stays off until the day's notes have been read: a save after a failed read would
    // replace notes this sheet never showed.
    QCoro::Task<> load() {
        // This also serves the retry, where the spinner takes the place of the error and Save
        // loses its action again.
        m_state->showSpinner();
        m_save->setOnTap({});
        QPointer<DaySheet> self(this);
        const QString key = dateKey(m_date);
        const std::shared_ptr<Repo> repo = m_scope.read(repoProvider);
        std::vector<Json> notes;
        std::exception_ptr failure;
        try {
            // The same key is given for both ends of the range, which asks for this one day.
            QCoro::Task<std::vector<Json>> reading = repo->journalDays(key, key);
            notes = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
        // The sheet may have been closed while the notes were loading, and the members below would
        // be gone with it.
        if (!self) co_return;
        if (failure) {
            m_state->showFailure(errorText(failure), [this] { load(); });
            co_return;
        }
        // With no note for the day the texts stay empty and no mood is set. One day was asked for,
        // so the first entry is the one used.
        if (!notes.empty()) {
            const Json& note = notes.front();
            m_plan->setText(textOf(member(&note, "plan")).value_or(QString()));
            m_review->setText(textOf(member(&note, "review")).value_or(QString()));
            m_mood = textOf(member(&note, "mood"));
        }
        m_state->showContent(m_form);
        // Chips built before the notes arrived did not know the stored mood, so they are built
        // again before Save gets its action.
        fillMoods();
        m_save->setOnTap([this] { save(); });
    }

    void fillMoods() {
        // Direct children are the chips themselves. A recursive search would also return widgets
        // inside a chip, which are destroyed together with it and would then be deleted twice. The
        // layout is not a widget and stays.
        for (QWidget* old : m_moods->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            delete old;
        // Until the options have loaded there are no chips. The listener set up in the constructor
        // fills them in later.
        const JournalOptions o =
            vo(m_scope.read(journalOptionsProvider)).value_or(JournalOptions());
        for (const QString& emotion : o.emotions) {
            // A stored mood that is missing from the options marks no chip, but it stays in m_mood
            // and is sent again on saving.
            auto* chip = new OvChip(emotion, m_mood == emotion, {}, m_moods);
            chip->setOnTap([this, emotion] {
                // At most one mood is chosen. Tapping the marked one clears it, and tapping
                // another replaces it.
                m_mood = m_mood == emotion ? std::nullopt : std::optional<QString>(emotion);
                fillMoods();
            });
            m_moods->layout()->addWidget(chip);
            // A child added to a widget that is already visible stays hidden until it is shown.
            chip->show();
        }
        // A different number of chips can wrap into a different number of rows, so the surrounding
        // layout has to measure again.
        m_moods->updateGeometry();
    }

    QCoro::Task<> save() {
        // One save at a time: the flag is set before the wait, so a second tap during it leaves
        // here.
        if (m_saving) co_return;
        m_saving = true;
        m_save->setBusy(true);
        m_save->setLabel(QStringLiteral("Saving…"));
        QPointer<DaySheet> self(this);
        const SheetRef<bool> sheet = m_sheet;
        const std::shared_ptr<Repo> repo = m_scope.read(repoProvider);
        std::exception_ptr failure;
        try {
            // The texts and the mood are read before the coroutine suspends. Later edits are not
            // part of this request.
            QCoro::Task<Json> sending = repo->journalSaveDay(
                dateKey(m_date), dayBody(m_plan->text(), m_review->text(), m_mood));
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        // Two cases end here: the widget has been destroyed, or it still exists but its sheet is
        // no longer open. Neither gets a message, even though the save itself may have succeeded.
        if (!self || !sheet.isOpen()) co_return;
        if (!failure) {
            // Shown before closing, because the toast takes this widget as its context. m_saving
            // stays true on this path, so no second save can start while the sheet goes away.
            toast(self, QStringLiteral("Day saved"));
            sheet.close(true);
            co_return;
        }
        // After a failure the sheet stays open with its texts, and Save becomes usable again.
        toast(self, errorText(failure), true);
        m_saving = false;
        m_save->setBusy(false);
        m_save->setLabel(QStringLiteral("Save day"));
    }

    Scope& m_scope;
    QDate m_date;
    JournalDoc m_doc;
    SheetRef<bool> m_sheet;
    // Empty when no mood is chosen.
    std::optional<QString> m_mood;
    bool m_saving = false;
    StatePane* m_state = nullptr;
    QWidget* m_form = nullptr;
    TextArea* m_plan = nullptr;
    TextArea* m_review = nullptr;
    QWidget* m_moods = nullptr;
    OvButton* m_save = nullptr;
    Subscription m_options;
};

// ---- the tab

class CalendarTab : public AsyncView<JournalDoc> {
public:
    explicit CalendarTab(Scope& scope)
        : AsyncView(scope, QStringLiteral("journal"), kShowLastResult, 2.5) {
        setObjectName(QStringLiteral("journalCalendar"));
        const QDate today = now().date();
        // Kept on the first of the month, which lets move() compare months as plain dates. It must
        // be set before watch(), which derives the window to load from it.
        m_month = QDate(today.year(), today.month(), 1);
        watch();
    }

    QDate month() const { return m_month; }

protected:
    void retry() override { m_scope.invalidate(journalStatsProvider); }

    // Builds a new page for the result and stores the document, the currency and the rows as
    // members, since openDay() needs them when a day is tapped later.
    QWidget* content(const JournalDoc& doc) override {
        // Static, because stats may be a reference to it. It lets the rest of the method work
        // without a document.
        static const Json kEmpty = Json::object();
        m_doc = doc;  // the rows point into it
        const Json& stats = doc ? *doc : kEmpty;
        m_currency = statsCurrency(stats);
        m_rows = calendarMonth(stats, m_month);
        const auto [scroll, page, column] = scrollPage(QMargins(0, 0, 0, 20), 10);

        auto* head = new QHBoxLayout;
        auto* back = new JournalIconButton(
            OvIcon::chevronLeft, QStringLiteral("Previous month"), [this] { move(-1); }, page);
        back->setObjectName(QStringLiteral("journalPrevMonth"));
        head->addWidget(back);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        auto* title = new OvLabel(
            monthTitle(m_month), [](const OvColors& c) { return text::titleBold(c.text); }, page);
        title->setObjectName(QStringLiteral("journalMonthTitle"));
        title->setAlignment(Qt::AlignCenter);
        titles->addWidget(title);
        // Copied for the colour function below, which the label keeps after m_rows may have been
        // replaced.
        const qint64 sum = m_rows.sum;
        // Green days are counted against the days traded, not the days of the month, as in "7 of
        // 12 days green".
        auto* total = new OvLabel(
            journalMoney(sum, m_currency, true) + QStringLiteral(" · ") +
                QString::number(m_rows.green) + QStringLiteral(" of ") +
                QString::number(m_rows.traded) + QStringLiteral(" days green"),
            [sum](const OvColors& c) {
                return text::bodyStrong(sum >= 1 ? c.up : sum < 0 ? c.down : c.text);
            },
            page);
        total->setObjectName(QStringLiteral("journalMonthTotal"));
        total->setAlignment(Qt::AlignCenter);
        titles->addWidget(total);
        head->addLayout(titles, 1);
        auto* forward = new JournalIconButton(
            OvIcon::chevronRightJournal, QStringLiteral("Next month"), [this] { move(1); }, page);
        forward->setObjectName(QStringLiteral("journalNextMonth"));
        const QDate today = now().date();
        const bool current = m_month.year() == today.year() && m_month.month() == today.month();
        // The current month is the last one that can be shown. move() makes the same check itself
        // and does not rely on the button.
        forward->setEnabled(!current);
        head->addWidget(forward);
        column->addLayout(head);

        auto* captions = new QHBoxLayout;
        // The grid's own gap and an equal stretch for each caption keep the names above their
        // columns. Their order has to match the weekday from which leadingBlanks() counts.
        captions->setSpacing(MonthGrid::kGap);
        for (const char* d : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
            auto* caption = new OvLabel(
                QString::fromLatin1(d),
                [](const OvColors& c) { return text::detailStrong(c.text2); }, page);
            caption->setAlignment(Qt::AlignCenter);
            captions->addWidget(caption, 1);
        }
        column->addLayout(captions);

        auto* grid = new MonthGrid(m_month, m_rows, m_currency, page);
        // The grid passes itself on as the context for opening the day sheet.
        grid->onDay = [this, grid](int day) { openDay(grid, day); };
        column->addWidget(grid);
        auto* hint = new OvLabel(
            QStringLiteral("Tap any day for its trades summary and your plan and review notes."),
            [](const OvColors& c) { return text::noteCompact(c.text2); }, page);
        hint->setWordWrap(true);
        column->addWidget(hint);
        // Takes up spare height so that the content stays at the top.
        column->addStretch(1);
        return scroll;
    }

private:
    QDateTime now() const { return m_scope.read(clockProvider)(); }

    void watch() {
        // The clock is read once, so the window and the time zone offset come from the same
        // moment.
        const QDateTime n = now();
        follow(journalStatsProvider(calendarWindow(m_month, n), tzMinutes(n)));
    }

    void move(int months) {
        const QDate today = now().date();
        const QDate next = m_month.addMonths(months);
        // Both dates are the first of a month. In March, stepping forward gives 1 April, which is
        // later than 1 March and is refused. Going back has no limit, and addMonths() carries over
        // the year.
        if (next > QDate(today.year(), today.month(), 1)) return;
        m_month = next;
        watch();
    }

    void openDay(QWidget* context, int day) {
        const QDate date(m_month.year(), m_month.month(), day);
        // The sheet gets copies, because a refresh can replace m_rows while it is open. The row
        // still points into the statistics, so the document is copied along with it below.
        const std::optional<CalendarDay> row = m_rows.days[size_t(day - 1)];
        // A local reference lets the builder capture the scope itself and not the tab.
        Scope& scope = m_scope;
        const QString currency = m_currency;
        const JournalDoc doc = m_doc;
        const SheetBuilder<bool> builder = [&scope, date, row, currency,
                                            doc](const SheetRef<bool>& sheet) -> QWidget* {
            return new DaySheet(scope, date, row, currency, doc, sheet);
        };
        showOvSheet<bool>(context, builder, SheetStyle{.maxHeight = 0.90});
    }

    QDate m_month;
    JournalDoc m_doc;
    // Points into m_doc, so the two have to be replaced together, as content() does.
    CalendarMonth m_rows;
    QString m_currency;
};

}  // namespace

QWidget* makeJournalCalendar(Scope& scope) {
    return new CalendarTab(scope);
}

}  // namespace ov
