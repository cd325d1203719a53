/*
 * Turns the service's statement reply into display lines, and runs the page that shows them and
 * offers the same period as a file. Each change of period ends in load(), which shows the spinner
 * and starts fetch(); the answer replaces the spinner with the summary or an error, unless a newer
 * load has begun. Downloads go their own way through download() and fetchFile(), with m_busy
 * allowing one at a time. Both coroutines can outlive the page, so they hold what they need
 * themselves and check a QPointer before touching it.
 */
#include "ui/account/statementscreen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "core/formats.h"
#include "core/money.h"
#include "data/repo.h"
#include "platform/privatefiles.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/account/accountpages.h"
#include "ui/account/replyparts.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/rangedialog.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sharedialog.h"
#include "ui/common/spinner.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"

namespace ov {

// Worked for 2025-03-15: "Last month" is 2025-02-01 to 2025-02-28, and "3 months" is 2025-01-01 to
// 2025-03-15, this month and the two before it rather than 90 days. Counting from the first of the
// month avoids short-month trouble, and January steps back into December of the year before.
StatementRange statementRange(const QString& name, const QDate& today) {
    const QDate first(today.year(), today.month(), 1);
    if (name == QLatin1String("Last month")) return {first.addMonths(-1), first.addDays(-1)};
    if (name == QLatin1String("3 months")) return {first.addMonths(-2), today};
    if (name == QLatin1String("This year")) return {QDate(today.year(), 1, 1), today};
    return {first, today};
}

QString statementFileName(const QString& from, const QString& to, const QString& format) {
    // The format asked of the service doubles as the file extension.
    return QStringLiteral("orvanetrader-statement-") + from + QStringLiteral("-to-") + to + u'.' +
           format;
}

QString statementSubject(const QString& from, const QString& to) {
    return QStringLiteral("OrvaneTrader statement ") + from + QStringLiteral(" to ") + to;
}

namespace {

QColor toneColor(const OvColors& c, StatementLine::Tone tone) {
    switch (tone) {
        case StatementLine::Tone::up:
            return c.up;
        case StatementLine::Tone::down:
            return c.down;
        case StatementLine::Tone::text:
            break;
    }
    return c.text;
}

const QString kDash = QString(QChar(0x2014));
// Coroutines take their texts from here: GCC 12 cannot build a text literal inside one.
const QString kNotSaved = QStringLiteral("The statement could not be saved: ");
const QString kNotShared = QStringLiteral("The statement could not be shared.");

}  // namespace

StatementSummary statementSummary(const Json& reply) {
    const Json& account = replyObject(reply, "account");
    const Json& balance = replyObject(reply, "balance");
    const Json& stats = replyObject(reply, "stats");
    const Json& currencyValue = replyMember(account, "currency");
    // Every amount in the summary uses this one currency; a missing or non-text value falls back
    // to USD.
    const QString currency = currencyValue.is_string()
                                 ? QString::fromStdString(currencyValue.get<std::string>())
                                 : QStringLiteral("USD");
    // A member that gives no whole number counts as zero, so a gap in the reply shows as a zero
    // amount rather than failing the whole statement.
    const auto amount = [&](const Json& object, const char* key) {
        return Money(replyWhole(replyMember(object, key)).value_or(0), currency);
    };

    StatementSummary s;
    // Cut, not rounded: a count of trades.
    const std::optional<double> count = replyNumber(replyMember(stats, "trades"));
    // Converting a double outside the qint64 range is undefined, hence the limit just below 2^63.
    // NaN fails the comparison too and gives 0. A count of 2.9 becomes 2, and 0.5 becomes 0, which
    // reads as no trades.
    const qint64 trades = count && std::fabs(*count) < 9.2e18 ? qint64(std::trunc(*count)) : 0;
    if (trades != 0) {
        const Money net = amount(stats, "net");
        // The word "up" or "down" carries the sign, so the amount is shown without it: a net of
        // -1250 minor units reads "down" and the amount for 1250. The lowest qint64 has no
        // positive counterpart, so it is held at the highest value instead of overflowing in abs.
        // A net of zero reads "up".
        const Money size(net.minor() == std::numeric_limits<qint64>::min()
                             ? std::numeric_limits<qint64>::max()
                             : std::abs(net.minor()),
                         currency);
        s.headline = QString::number(trades) + u' ' +
                     (trades == 1 ? QStringLiteral("trade") : QStringLiteral("trades")) +
                     QStringLiteral(" closed, ") +
                     (net.minor() < 0 ? QStringLiteral("down") : QStringLiteral("up")) + u' ' +
                     size.format();
    } else {
        s.headline = QStringLiteral("No trades closed in this period");
    }
    s.account = QStringLiteral("Account ") + replySent(replyMember(account, "login")) +
                QStringLiteral(" · ") + replySent(replyMember(account, "broker"));

    using Tone = StatementLine::Tone;
    // A change of zero takes the up tone, in line with the headline.
    const Money change = amount(balance, "change");
    s.balances = {
        {QStringLiteral("Opening balance"), amount(balance, "opening").format(), Tone::text, false},
        {QStringLiteral("Closing balance"), amount(balance, "closing").format(), Tone::text, true},
        {QStringLiteral("Change"), change.format(true), change.minor() >= 0 ? Tone::up : Tone::down,
         false},
    };
    if (trades > 0) {
        // Unlike the amounts, a missing ratio shows a dash, so that an unknown rate does not pass
        // for a real zero. The win rate is not scaled here: the reply has to send 55 for 55%, not
        // 0.55.
        const std::optional<double> winRate = replyNumber(replyMember(stats, "win_rate"));
        const std::optional<double> factor = replyNumber(replyMember(stats, "profit_factor"));
        const Json& lots = replyMember(stats, "lots");
        s.results = {
            {QStringLiteral("Win rate"), winRate ? fixedText(*winRate, 1) + u'%' : kDash},
            {QStringLiteral("Profit factor"), factor ? fixedText(*factor, 2) : kDash},
            {QStringLiteral("Gross profit"), amount(stats, "gross_win").format(), Tone::up},
            {QStringLiteral("Gross loss"), amount(stats, "gross_loss").format(), Tone::down},
            {QStringLiteral("Best trade"), amount(stats, "best").format(true)},
            {QStringLiteral("Worst trade"), amount(stats, "worst").format(true)},
            {QStringLiteral("Commission"), costText(amount(stats, "commission"))},
            {QStringLiteral("Swap"), amount(stats, "swap").format(true)},
            {QStringLiteral("Lots traded"), lots.is_null() ? QStringLiteral("0") : replySent(lots)},
        };
    }
    return s;
}

// ---- the page

namespace {

// These texts are the chip labels in order and also the keys: statementRange(), the chip handler
// and updateChips() compare against them. A renamed period has to change in all of those places,
// and in the default of m_period.
const QStringList kPeriods = {QStringLiteral("This month"), QStringLiteral("Last month"),
                              QStringLiteral("3 months"), QStringLiteral("This year"),
                              QStringLiteral("Custom")};

QWidget* lineRow(const StatementLine& line) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(
        new OvLabel(line.label, [](const OvColors& c) { return text::callout(c.text2); }), 1);
    // Copied out so that the style function holds no reference to the line, which belongs to
    // m_summary and goes when load() resets it, while the row stays in m_body until the next
    // summary.
    const StatementLine::Tone tone = line.tone;
    const bool strong = line.strong;
    auto* value = new OvLabel(line.value, [tone, strong](const OvColors& c) {
        return strong ? text::titleBold(toneColor(c, tone))
                      : text::calloutStrong(toneColor(c, tone));
    });
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setObjectName(QStringLiteral("statementValue"));
    // Names the value after its label, so assistive tools can tell which figure it is.
    value->setAccessibleName(line.label);
    layout->addWidget(value);
    return row;
}

class Divider : public QWidget {
public:
    Divider() {
        setFixedHeight(9);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // One pixel at y 4 of the fixed height 9 leaves four pixels clear above and below.
        p.fillRect(QRect(0, 4, width(), 1), OvContext::colors().hairline);
    }
};

}  // namespace

StatementScreen::StatementScreen(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("statementScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(accountPageBar(this, QStringLiteral("Statements")));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* content = new QVBoxLayout(page);
    content->setContentsMargins(16, 4, 16, 24);
    content->setSpacing(12);

    auto* chipScroll = new QScrollArea;
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setFixedHeight(OvChip::kHeight + 4);
    // A narrow page scrolls the chips: their scroll bar goes under them, not over them.
    QScrollBar* chipBar = chipScroll->horizontalScrollBar();
    // A maximum of 0 means all chips fit, and the extra height is dropped again when the page
    // widens.
    connect(chipBar, &QScrollBar::rangeChanged, chipScroll, [chipScroll, chipBar](int, int most) {
        chipScroll->setFixedHeight(OvChip::kHeight + 4 +
                                   (most > 0 ? chipBar->sizeHint().height() + 4 : 0));
    });
    chipScroll->viewport()->setAutoFillBackground(false);
    auto* chips = new QWidget;
    chips->setAutoFillBackground(false);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(0);
    // Each handler keeps its own copy of the name. "Custom" has no fixed dates, so it opens the
    // picker, and its chip is not selected until a range is confirmed.
    for (const QString& name : kPeriods) {
        auto* chip = new OvChip(name, false, [this, name] {
            if (name == QLatin1String("Custom"))
                custom();
            else
                pick(name);
        });
        chip->setObjectName(QStringLiteral("statementChip"));
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    chipRow->addStretch(1);
    chipScroll->setWidget(chips);
    content->addWidget(chipScroll);

    m_dates = new OvLabel({}, [](const OvColors& c) { return text::body(c.text2); });
    m_dates->setObjectName(QStringLiteral("statementDates"));
    content->addWidget(m_dates);

    // The spinner, the error label and the body are built once and swapped in this pane; later
    // loads only change which one is in front and what it holds.
    m_stack = new StatePane(QStringLiteral("statement"));
    m_loading = new QWidget;
    auto* loading = new QVBoxLayout(m_loading);
    loading->setContentsMargins(0, 32, 0, 32);
    loading->addWidget(new Spinner(m_loading, 24), 0, Qt::AlignCenter);
    m_error = new OvLabel({}, [](const OvColors& c) { return text::label(c.text2); });
    m_error->setObjectName(QStringLiteral("statementError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setContentsMargins(0, 24, 0, 24);
    m_body = new QWidget;
    m_bodyColumn = new QVBoxLayout(m_body);
    m_bodyColumn->setContentsMargins(0, 0, 0, 0);
    m_bodyColumn->setSpacing(12);
    m_stack->showKept(m_loading, Shown::spinner);
    m_stack->keep(m_error);
    m_stack->keep(m_body);
    content->addWidget(m_stack);

    // Neither button has a tap action yet; updateButtons() attaches both below.
    m_pdf = new OvButton(QStringLiteral("Download PDF"));
    m_pdf->setObjectName(QStringLiteral("statementPdf"));
    m_csv = new OvButton(QStringLiteral("Download CSV"), {}, BtnKind::ghost);
    m_csv->setObjectName(QStringLiteral("statementCsv"));
    content->addWidget(m_pdf);
    content->addWidget(m_csv);
    auto* note = new OvLabel(
        QStringLiteral("A statement covers trades that closed inside the period. Positions still "
                       "open are not included, since their result has not happened yet."),
        [](const OvColors& c) { return text::noteParagraph(c.text2); });
    note->setWordWrap(true);
    content->addWidget(note);
    content->addStretch(1);
    scroll->setWidget(accountPageColumn(page));
    column->addWidget(scroll, 1);

    // The dates are set before load(), which prints them and sends them to the service. All
    // widgets have to exist by here, since updateButtons() and load() use them.
    const StatementRange range = statementRange(m_period, today());
    m_from = range.from;
    m_to = range.to;
    updateButtons();
    load();
    repaintOnThemeChange(this);
}

StatementScreen::~StatementScreen() {
    // The dialog deletes itself on close and m_range is a QPointer, so this is null unless the
    // picker still exists.
    if (m_range) m_range->deleteLater();
}

QDate StatementScreen::today() const {
    // The day comes from the scope's clock, read afresh on each call, so a page left open past
    // midnight works out its next period from the new day.
    return m_scope.read(clockProvider)().date();
}

QString StatementScreen::errorShown() const {
    // The label keeps its old text after a later load, so the text counts only while the label is
    // the pane in front.
    return m_stack->current() == m_error ? m_error->text() : QString();
}

bool StatementScreen::isLoading() const {
    return m_stack->spinnerShown();
}

void StatementScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), OvContext::colors().background);
}

// Works out the dates again and reloads even when the same period is picked twice, which also
// serves as a retry after a failure.
void StatementScreen::pick(const QString& name) {
    const StatementRange range = statementRange(name, today());
    m_period = name;
    m_from = range.from;
    m_to = range.to;
    load();
}

void StatementScreen::custom() {
    // One picker at a time: a second tap while it is open does nothing.
    if (m_range) return;
    const QDate now = today();
    // The limits run from 1 January three years back to today, so on 2025-06-10 the earliest day
    // is 2022-01-01. The picker starts at the range now shown.
    m_range = new RangeDialog(QDate(now.year() - 3, 1, 1), now, m_from, m_to, this,
                              QStringLiteral("Statement period"));
    m_range->setAttribute(Qt::WA_DeleteOnClose);
    RangeDialog* dialog = m_range;
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { setCustom(dialog->from(), dialog->to()); });
    // open() returns at once and the choice arrives through accepted(). A cancelled dialog changes
    // neither the period nor its dates.
    dialog->open();
}

void StatementScreen::setCustom(const QDate& from, const QDate& to) {
    m_period = QStringLiteral("Custom");
    m_from = from;
    m_to = to;
    load();
}

void StatementScreen::updateChips() {
    for (OvChip* chip : m_chips) chip->setSelected(chip->text() == m_period);
    m_dates->setText(dateKey(m_from) + QStringLiteral("  to  ") + dateKey(m_to));
}

// Raising m_gen makes every earlier request stale. If request 1 answers after request 2 has
// started, its number no longer matches and fetch() drops the reply, whichever order the answers
// come in.
void StatementScreen::load() {
    updateChips();
    m_summary.reset();
    m_stack->showKept(m_loading, Shown::spinner);
    fetch(++m_gen, dateKey(m_from), dateKey(m_to));
}

// The strings are taken by value because the coroutine runs on after load() has returned and its
// temporaries are gone.
QCoro::Task<> StatementScreen::fetch(std::uint64_t gen, QString from, QString to) {
    const QPointer<StatementScreen> self(this);
    // Holding the shared pointer keeps the repo alive through the wait, even if the page closes.
    const std::shared_ptr<Repo> repo = m_scope.read(repoProvider);
    std::optional<Json> reply;
    QString failure;
    try {
        reply = co_await repo->statement(from, to);
    } catch (...) {
        // Nobody awaits this task, so every exception is turned into text here for the page to
        // show.
        failure = errorText(std::current_exception());
    }
    // Only the newest request is shown.
    if (!self || self->m_gen != gen) co_return;
    if (reply)
        self->showSummary(*reply);
    else
        self->showError(failure);
}

void StatementScreen::showError(const QString& text) {
    // Keeps summary() empty whenever the error is in front.
    m_summary.reset();
    m_error->setText(text);
    m_stack->showKept(m_error, Shown::failure);
}

void StatementScreen::showSummary(const Json& reply) {
    m_summary = statementSummary(reply);
    // takeAt() only detaches an item and deleting the item leaves its widget alive, so both are
    // deleted; otherwise the old cards would stay on the page behind the new ones.
    while (QLayoutItem* item = m_bodyColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    auto* first = new QWidget;
    auto* lines = new QVBoxLayout(first);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* headline = new OvLabel(m_summary->headline,
                                 [](const OvColors& c) { return text::titleStrong(c.text); });
    headline->setObjectName(QStringLiteral("statementHeadline"));
    headline->setWordWrap(true);
    lines->addWidget(headline);
    lines->addSpacing(2);
    auto* account =
        new OvLabel(m_summary->account, [](const OvColors& c) { return text::body(c.text2); });
    account->setObjectName(QStringLiteral("statementAccount"));
    lines->addWidget(account);
    lines->addSpacing(6);
    lines->addWidget(new Divider);
    for (const StatementLine& line : m_summary->balances) lines->addWidget(lineRow(line));
    m_bodyColumn->addWidget(new OvCard(first, QMargins(16, 14, 16, 12)));

    // With no closed trades the list is empty, and the page shows only the balances card.
    if (!m_summary->results.isEmpty()) {
        auto* second = new QWidget;
        auto* results = new QVBoxLayout(second);
        results->setContentsMargins(0, 0, 0, 0);
        results->setSpacing(0);
        auto* title = new OvLabel(QStringLiteral("Results"),
                                  [](const OvColors& c) { return text::rowStrong(c.text); });
        title->setObjectName(QStringLiteral("statementResults"));
        results->addWidget(title);
        results->addSpacing(4);
        for (const StatementLine& line : m_summary->results) results->addWidget(lineRow(line));
        m_bodyColumn->addWidget(new OvCard(second, QMargins(16, 14, 16, 12)));
    }
    // Brought to the front last, when the cards are complete.
    m_stack->showKept(m_body);
}

// Derives both buttons from m_busy alone, so it has to run after each change of it. While one file
// is prepared, neither button has a tap action and only the running one changes its label.
void StatementScreen::updateButtons() {
    const bool idle = m_busy.isEmpty();
    m_pdf->setLabel(m_busy == QLatin1String("pdf") ? QStringLiteral("Preparing PDF…")
                                                   : QStringLiteral("Download PDF"));
    m_csv->setLabel(m_busy == QLatin1String("csv") ? QStringLiteral("Preparing CSV…")
                                                   : QStringLiteral("Download CSV"));
    m_pdf->setOnTap(idle ? std::function<void()>([this] { download(QStringLiteral("pdf")); })
                         : std::function<void()>());
    m_csv->setOnTap(idle ? std::function<void()>([this] { download(QStringLiteral("csv")); })
                         : std::function<void()>());
}

void StatementScreen::download(const QString& format) {
    // download() is public, so the check does not rely on the buttons having lost their actions.
    if (!m_busy.isEmpty()) return;
    // Set before fetchFile() starts, since the coroutine runs on this call until its first real
    // wait and clears m_busy at its end. Set afterwards, it could stay filled after a quick finish
    // and block later downloads.
    m_busy = format;
    updateButtons();
    // The page's box on screen anchors the share; none before it is laid out.
    const QRect origin = size().isEmpty()
                             ? QRect()
                             : QRect(mapToGlobal(QPoint(0, 0)), mapToGlobal(rect().bottomRight()));
    // The days are taken now: a period picked meanwhile does not change this file.
    fetchFile(format, dateKey(m_from), dateKey(m_to), origin);
}

// Fetches, writes and shares in turn. Each step runs only while failure is empty, so the first
// thing that goes wrong is the one reported.
QCoro::Task<> StatementScreen::fetchFile(QString format, QString from, QString to, QRect origin) {
    const QPointer<StatementScreen> self(this);
    // Both services are read before the first wait, because m_scope is a member and cannot be
    // reached once the page is gone.
    const std::shared_ptr<Repo> repo = m_scope.read(repoProvider);
    const std::shared_ptr<ShareSheet> sheet = m_scope.read(shareSheetProvider);
    QString failure;
    QByteArray bytes;
    try {
        bytes = co_await repo->statementFile(format, from, to);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Written and offered even when the page has closed meanwhile: the trader asked for it.
    QString path;
    if (failure.isEmpty()) {
        try {
            // The name uses the same days that were sent to the service, so file and name agree
            // even if the page has moved to another period.
            path = QDir(statementFolder()).filePath(statementFileName(from, to, format));
            writePrivateFile(path, bytes);
        } catch (const std::exception& e) {
            failure = kNotSaved + QString::fromUtf8(e.what());
        }
    }
    if (failure.isEmpty()) {
        bool shown = false;
        try {
            const QStringList files{path};
            shown = co_await sheet->share(files, statementSubject(from, to), origin);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // A share that ends without an exception but returns false still gets a message; a text
        // from the catch above is kept.
        if (!shown && failure.isEmpty()) failure = kNotShared;
    }
    // From here on only the page itself is updated, so a closed page ends the work.
    if (!self) co_return;
    if (!failure.isEmpty()) toast(self, failure, true);
    // Cleared on success and failure alike, and before updateButtons(), which reads it to give the
    // buttons their actions back.
    self->m_busy.clear();
    self->updateButtons();
}

// ---- the entry point

void openStatementScreen(QWidget* context) {
    Navigator* nav = Navigator::of(context);
    Scope* scope = findScope(context);
    // Without a navigator or a scope around the widget nothing opens. The page keeps a reference
    // to the scope, which has to outlive it.
    if (!nav || !scope) return;
    nav->push(new StatementScreen(*scope));
}

}  // namespace ov
