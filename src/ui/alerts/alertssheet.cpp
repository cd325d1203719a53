/*
 * Lists the price alerts, deletes them and creates new ones, following the alerts, quotes and
 * chart symbol providers. A change leads to showAlerts or showForm, which read the current state
 * afresh and ignore the value handed to the listener. Adding and deleting run as coroutines on the
 * repo and on success invalidate alertsProvider, so rows come and go with the reloaded list.
 * m_deleting holds the ids in progress, and showBusyRows turns it into spinners. The sheet may be
 * gone after a co_await, so from there on it is reached through a QPointer.
 */
#include "ui/alerts/alertssheet.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStyleHints>
#include <QVBoxLayout>

#include <cmath>

#include "core/formats.h"
#include "data/repo.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovicon.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/pill.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/segmented.h"
#include "ui/common/sheetheader.h"
#include "ui/common/spinner.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

constexpr int kRowHeight = 52;
// Five rows of 52 fill the 260 exactly; from the sixth alert on the list scrolls.
constexpr int kAreaMax = 260;

// The bin hands its tap on with the time of the mouse release that made it (none from the
// keyboard), so that the sheet can tell a quick second click.
class BinButton : public OvIconButton {
public:
    using OnTap = std::function<void(std::optional<quint64> at)>;
    BinButton(OnTap onTap, QWidget* parent)
        : OvIconButton(OvIcon::close, QStringLiteral("Delete alert"), {}, parent)
        , m_onBin(std::move(onTap)) {}

protected:
    // The callback is copied to a local first, so it stays alive even if the call ends in this
    // button, and m_onBin with it, being deleted.
    void tap() override {
        if (!m_onBin) return;
        const OnTap action = m_onBin;
        action(m_releasedAt);
    }
    // The time is held just while the base class handles the release: a tap made from there sees
    // it, one from the keyboard finds none. The handler may delete the button, so the reset goes
    // through a guarded pointer.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPointer<BinButton> self(this);
        m_releasedAt = event->timestamp();
        OvIconButton::mouseReleaseEvent(event);
        if (self) m_releasedAt.reset();
    }
    // Draws the bin in place of the close icon given to the base class, in an 18 by 18 square
    // around the centre of the box: a centre at 24 gives 15 to 33.
    void paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) override {
        const qreal s = 18;
        paintOvIcon(painter, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
                    OvIcon::bin, c.text2);
    }

private:
    OnTap m_onBin;
    std::optional<quint64> m_releasedAt;
};

// One alert: symbol, direction and price, FIRED when it fired, the bin at the right.
class AlertRow : public QWidget {
public:
    AlertRow(const PriceAlert& alert, int digits, BinButton::OnTap onDelete, QWidget* parent)
        : QWidget(parent), m_alert(alert), m_digits(digits) {
        setFixedHeight(kRowHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        // Symbol, price and pill are painted, not laid out; the stretch leaves them the space and
        // pushes the bin to the right edge.
        row->addStretch(1);
        m_bin = new BinButton(std::move(onDelete), this);
        m_bin->setObjectName(QStringLiteral("deleteAlert"));
        row->addWidget(m_bin);
        // A spinner in the bin's place while the alert is being deleted.
        m_spinner = new QWidget(this);
        // As large as the bin, so that swapping the two moves nothing in the row.
        m_spinner->setFixedSize(m_bin->sizeHint());
        auto* turning = new QVBoxLayout(m_spinner);
        turning->setContentsMargins(0, 0, 0, 0);
        turning->addWidget(new Spinner(m_spinner), 0, Qt::AlignCenter);
        m_spinner->hide();
        row->addWidget(m_spinner);
        repaintOnThemeChange(this);
    }
    const QString& id() const { return m_alert.id; }
    // isHidden reads the spinner's own flag, so the answer holds while the sheet is not on screen;
    // isVisible would be false whenever a parent is hidden.
    bool busy() const { return !m_spinner->isHidden(); }
    void setBusy(bool busy) {
        m_bin->setVisible(!busy);
        m_spinner->setVisible(busy);
    }
    // Must read the same as the texts that showAlerts builds, since those decide whether the rows
    // are made again.
    QString priceText() const {
        return (m_alert.above ? QStringLiteral("above ") : QStringLiteral("below ")) +
               fmtPrice(m_alert.price, m_digits);
    }

protected:
    // Places the parts from left to right, each starting 10 after the one before. In a row 340
    // wide, a symbol measuring 60 takes 61, the price starts at 71, and with a price measuring 120
    // the pill starts at 71 + 121 + 10 = 202. A long symbol is held to half the row so that the
    // price keeps its room.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        const OvText symbol = text::rowBold(c.text);
        const qreal sw = textWidth(symbol, m_alert.symbol) + 1;
        drawTextLine(p, QRectF(0, 0, std::min<qreal>(sw, width() / 2.0), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, symbol, m_alert.symbol);
        qreal x = std::min<qreal>(sw, width() / 2.0) + 10;
        const OvText price = text::callout(c.text2);
        const QString text = priceText();
        const qreal pw = textWidth(price, text) + 1;
        drawTextLine(p, QRectF(x, 0, pw, height()), Qt::AlignLeft | Qt::AlignVCenter, price, text);
        x += pw + 10;
        if (m_alert.fired) {
            const QSizeF size = pillSize(QStringLiteral("FIRED"));
            paintPill(p, QPointF(x, (height() - size.height()) / 2), QStringLiteral("FIRED"),
                      c.onWarning, c.warning);
        }
        p.fillRect(QRectF(0, height() - 1, width(), 1), c.hairline);
    }

private:
    PriceAlert m_alert;
    int m_digits;
    BinButton* m_bin;
    QWidget* m_spinner;
};

}  // namespace

// Both the form's label and add() choose through this function, so the instrument named on the
// sheet is the one the alert is made for as long as the state is the same.
std::optional<Quote> alertInstrument(const QList<Quote>& quotes, std::optional<qint64> chart) {
    if (chart)
        for (const Quote& q : quotes)
            if (q.id == *chart) return q;
    if (quotes.isEmpty()) return std::nullopt;
    return quotes.first();
}

std::optional<double> alertPrice(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double price = t.toDouble(&ok);
    if (!ok || !std::isfinite(price) || price <= 0) return std::nullopt;
    return price;
}

AlertsSheet::AlertsSheet(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("AlertsSheet"));
    QVBoxLayout* outer = sheetScaffold(this, QStringLiteral("Price alerts")).column;
    outer->addSpacing(8);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(kSheetSide, 0, kSheetSide, 0);
    column->setSpacing(0);
    outer->addLayout(column);

    // The pane switches between a spinner and three kept views: the failure text, the empty note
    // and the scrolled rows. rowTexts and rowBusy ask it which one is current.
    m_area = new StatePane(QStringLiteral("alerts"), this, 18);
    m_failure = new OvLabel({}, [](const OvColors& c) { return text::callout(c.down); });
    m_failure->setWordWrap(true);
    m_area->keep(m_failure);
    m_none = new OvLabel(QStringLiteral("No alerts yet."),
                         [](const OvColors& c) { return text::callout(c.text2); });
    m_area->keep(m_none);
    m_scroll = new QScrollArea;
    m_area->keep(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsBox = new QWidget;
    m_rows = new QVBoxLayout(m_rowsBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(m_rowsBox);
    // QScrollArea::setWidget turns the widget's autoFillBackground on, so it has to be turned off
    // after that call, not before.
    m_rowsBox->setAutoFillBackground(false);
    column->addWidget(m_area);
    column->addSpacing(14);

    m_form = new QWidget(this);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    m_target = new OvLabel(
        {}, [](const OvColors& c) { return text::body(c.text2); }, m_form);
    form->addWidget(m_target);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    // Index 0 is "Above" and matches the true that m_above starts with. add() reads the flag and
    // not the control, so the callback must keep the two in step.
    m_direction =
        new Segmented({QStringLiteral("Above"), QStringLiteral("Below")}, 0, [this](int i) {
            m_above = i == 0;
            m_direction->setIndex(m_above ? 0 : 1);
        });
    m_direction->setFixedWidth(160);
    line->addWidget(m_direction, 0, Qt::AlignBottom);
    m_price = new QLineEdit;
    m_price->setObjectName(QStringLiteral("alertPrice"));
    m_price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Return and the button both end in add(), whose busy check covers them together.
    connect(m_price, &QLineEdit::returnPressed, this, [this] { add(); });
    line->addWidget(ovInput(m_price, {{}, QStringLiteral("Price"), nullptr, nullptr}), 1);
    form->addLayout(line);
    m_errorLabel = new OvLabel(
        {}, [](const OvColors& c) { return text::body(c.down); }, m_form);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    form->addWidget(m_errorLabel);
    m_add = new OvButton(QStringLiteral("Add alert"), [this] { add(); });
    m_add->setButtonHeight(48);
    form->addWidget(m_add);
    column->addWidget(m_form);
    column->addSpacing(14);
    auto* note = new OvLabel(
        QStringLiteral(
            "Alerts are checked on the server. Push notifications to this phone come in a later "
            "build."),
        [](const OvColors& c) { return text::footnote(c.muted); }, this);
    note->setWordWrap(true);
    column->addWidget(note);

    // The service fires alerts by itself: opening the sheet asks for the list again, the one
    // shown staying until it arrives.
    m_scope.invalidate(alertsProvider);
    m_alertsSub = m_scope.listen(alertsProvider, [this](const auto&) { showAlerts(); });
    // Quotes feed both halves: the form shows the current bid, and the rows take their number of
    // digits from the quotes. A change of chart symbol concerns the form alone.
    m_quotesSub = m_scope.listen(quotesProvider, [this](const auto&) {
        showForm();
        showAlerts();
    });
    m_chartSub = m_scope.listen(chartSymbolProvider, [this](const auto&) { showForm(); });
    // The first drawing is made here and does not wait for a provider to change. It comes last
    // because both methods use the widgets built above.
    showAlerts();
    showForm();
}

// Picks the view for the state of the alerts and sets the pane's height to fit it. The spinner and
// failure exits leave the rows, m_alerts and m_texts as they were, so an unchanged list can come
// back without new rows.
void AlertsSheet::showAlerts() {
    const Async<QList<PriceAlert>> state = m_scope.read(alertsProvider);
    const Shown shown = shownOf(state, kFailureOverValue);
    if (shown == Shown::spinner) {
        m_area->showSpinner();
        m_area->setFixedHeight(40);
        return;
    }
    if (shown == Shown::failure) {
        m_failure->setText(errorText(state.error()));
        m_area->showKept(m_failure, Shown::failure);
        // Wrapped text needs a width to give its height. The floor of 200 serves a sheet still
        // narrow before its layout: a width of 100 would otherwise measure the text at 60, while
        // 390 measures it at 350.
        m_area->setFixedHeight(m_failure->heightForWidth(std::max(200, width() - 40)) + 8);
        return;
    }
    const QList<PriceAlert> alerts = state.hasValue() ? state.value() : QList<PriceAlert>();
    // A deleted alert stays busy until a list loaded after its delete no longer holds it.
    if (!state.isLoading()) {
        // With a and b being deleted and a done, m_deleting goes from {a, b} to {b}. While a load
        // runs, the value at hand can still be the old list with a in it, so nothing is released
        // then.
        m_deleting.subtract(m_deleted);
        m_deleted.clear();
    }
    if (alerts.isEmpty()) {
        // Emptying both makes the next list with alerts count as changed, so its rows are built
        // anew.
        m_alerts.clear();
        m_texts.clear();
        m_area->showKept(m_none);
        m_area->setFixedHeight(32);
        return;
    }
    const QList<Quote> quotes = vo(m_scope.read(quotesProvider)).value_or(QList<Quote>());
    QStringList texts;
    for (const PriceAlert& a : alerts)
        texts << a.symbol + QLatin1Char(' ') +
                     (a.above ? QStringLiteral("above ") : QStringLiteral("below ")) +
                     fmtPrice(a.price, digitsFor(quotes, a.symbol)) +
                     (a.fired ? QStringLiteral(" FIRED") : QString());
    m_area->showKept(m_scroll);
    // Three alerts give 156; eight would give 416 and are held to 260.
    m_area->setFixedHeight(std::min(kAreaMax, int(alerts.size()) * kRowHeight));
    // Rows are made again only when what they show changed, not on every quotes poll.
    if (texts == m_texts && alerts == m_alerts) {
        showBusyRows();
        return;
    }
    // Kept together with the rows: m_alerts[i], m_texts[i] and the layout's item i stand for the
    // same alert, which rowBusy and deleteRow count on.
    m_alerts = alerts;
    m_texts = texts;
    // takeAt hands the item over to the caller, so both it and its widget are deleted here. The
    // closing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PriceAlert& a : alerts) {
        // The callback owns a copy of the id, as the list it came from does not outlive this call.
        const QString id = a.id;
        m_rows->addWidget(new AlertRow(
            a, digitsFor(quotes, a.symbol),
            [this, id](std::optional<quint64> at) { binTapped(id, at); }, m_rowsBox));
    }
    // Keeps the rows at the top, and stays behind them so that row numbers equal layout positions.
    m_rows->addStretch(1);
    // New rows start with their bin showing, so a delete still running must get its spinner back.
    showBusyRows();
}

// Sets the rows from m_deleting, the one record of what is busy. Whatever is found as a direct
// child of m_rowsBox is taken for an AlertRow, so the box must hold nothing else.
void AlertsSheet::showBusyRows() {
    for (AlertRow* row : m_rowsBox->findChildren<AlertRow*>(Qt::FindDirectChildrenOnly))
        row->setBusy(m_deleting.contains(row->id()));
}

// False while another view is shown, since the rows can outlast it unseen. The range check keeps
// the index off the stretch, whose widget is null.
bool AlertsSheet::rowBusy(int row) const {
    if (m_area->current() != m_scroll || row < 0 || row >= m_alerts.size()) return false;
    const auto* shown = static_cast<const AlertRow*>(m_rows->itemAt(row)->widget());
    return shown->busy();
}

// Without any quote there is no instrument to set an alert on, so the whole form is hidden.
void AlertsSheet::showForm() {
    const QList<Quote> quotes = vo(m_scope.read(quotesProvider)).value_or(QList<Quote>());
    const std::optional<Quote> q = alertInstrument(quotes, m_scope.read(chartSymbolProvider));
    m_form->setVisible(bool(q));
    if (!q) return;
    m_target->setText(QStringLiteral("New alert on ") + q->symbol + QStringLiteral(" · now ") +
                      fmtPrice(q->bid, q->digits));
}

bool AlertsSheet::formShown() const {
    return !m_form->isHidden();
}

QString AlertsSheet::errorShown() const {
    return m_errorLabel->isHidden() ? QString() : m_errorLabel->text();
}

// m_texts can stay filled behind a spinner or a failure, so the current view decides.
QStringList AlertsSheet::rowTexts() const {
    return m_area->current() == m_scroll ? m_texts : QStringList();
}

void AlertsSheet::setBusy(bool busy) {
    m_busy = busy;
    m_add->setBusy(busy);
}

void AlertsSheet::setError(const QString& text) {
    m_error = text;
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(!text.isEmpty());
}

// The checks come before setBusy(true), so an early return has nothing to undo. The coroutine is
// not awaited; it clears the busy state itself, whether the call succeeds or throws.
void AlertsSheet::add() {
    if (m_busy) return;
    const QList<Quote> quotes = vo(m_scope.read(quotesProvider)).value_or(QList<Quote>());
    const std::optional<Quote> q = alertInstrument(quotes, m_scope.read(chartSymbolProvider));
    if (!q) return;
    const std::optional<double> price = alertPrice(m_price->text());
    if (!price) {
        setError(QStringLiteral("Enter a price."));
        return;
    }
    setBusy(true);
    setError({});
    addAlert(q->id, m_above, *price);
}

// Scope and repo are taken into locals before the wait, because members cannot be reached once the
// sheet is gone.
QCoro::Task<> AlertsSheet::addAlert(qint64 instrumentId, bool above, double price) {
    const QPointer<AlertsSheet> self(this);
    Scope* scope = &m_scope;
    const std::shared_ptr<Repo> repo = scope->read(repoProvider);
    std::exception_ptr failure;
    try {
        co_await repo->addAlert(instrumentId, above, price);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Also after the sheet has closed: the list of alerts is stale either way.
        scope->invalidate(alertsProvider);
        if (!self) co_return;
        // The field is cleared on success alone; after a failure the typed price stays for another
        // try.
        self->m_price->clear();
        self->setBusy(false);
        co_return;
    }
    if (!self) co_return;
    self->setError(errorText(failure));
    self->setBusy(false);
}

// The id is taken by value: deleteRow passes one from m_alerts, which may be replaced while the
// coroutine waits.
QCoro::Task<> AlertsSheet::deleteAlert(QString id) {
    // A second tap on the same alert while its delete runs sends nothing.
    if (m_deleting.contains(id)) co_return;
    m_deleting.insert(id);
    showBusyRows();
    const QPointer<AlertsSheet> self(this);
    Scope* scope = &m_scope;
    const std::shared_ptr<Repo> repo = scope->read(repoProvider);
    std::exception_ptr failure;
    try {
        co_await repo->deleteAlert(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Recorded before the invalidate, so that the load it sets off can release the id. Until
        // then the id stays in m_deleting and the row keeps its spinner.
        if (self) self->m_deleted.insert(id);
        scope->invalidate(alertsProvider);
        co_return;
    }
    if (!self) co_return;
    // The alert still exists, so its bin comes back and can be tapped again.
    self->m_deleting.remove(id);
    self->showBusyRows();
    self->setError(errorText(failure));
}

// With an interval of 400 ms, a click on A at 1000 and one on B at 1200 are 200 apart and the
// second is dropped; B at 1400 goes through. The test that the time is not earlier keeps the
// unsigned subtraction from wrapping. A tap without a time skips the check.
void AlertsSheet::binTapped(const QString& id, std::optional<quint64> at) {
    // A delete ends quickly and its row leaves; the sheet, anchored at the bottom, shrinks and
    // the row above slides under the pointer. The second click of a double click meant the row
    // that left, so a click on another row within the interval deletes nothing.
    if (at && m_lastBinTap && m_lastBinTap->id != id && *at >= m_lastBinTap->at &&
        *at - m_lastBinTap->at < quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval()))
        return;
    // A dropped click does not get here, so the interval keeps running from the last click that
    // was accepted.
    if (at) m_lastBinTap = BinTap{id, *at};
    deleteAlert(id);
}

// Goes straight to deleteAlert, so the double click check does not apply.
void AlertsSheet::deleteRow(int row) {
    if (row < 0 || row >= m_alerts.size()) return;
    deleteAlert(m_alerts[row].id);
}

// Does nothing when no scope is found from the context. The builder keeps a plain pointer, so the
// scope must outlive the sheet.
void showAlertsSheet(QWidget* context) {
    Scope* scope = findScope(context);
    if (!scope) return;
    const SheetBuilder<bool> builder = [scope](const SheetRef<bool>&) {
        return new AlertsSheet(*scope);
    };
    showOvSheet<bool>(context, builder);
}

}  // namespace ov
