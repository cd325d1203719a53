/*
 * Shows the user's own trading limits and sends changes to them. loadLimits() fetches the reply,
 * refresh() picks spinner, failure or content, and rebuild() makes the whole page anew from one
 * document. The switches, the cancel button and the editor sheet each build a small patch; all
 * reach save(), which invalidates limitsProvider after success so that the new values arrive as a
 * fresh reply. One busy flag covers the page: setBusy() applies it to the controls and tells an
 * open editor. Money is handled as minor units, and coroutines must test their guards again after
 * a co_await.
 */
#include "ui/account/risklimits.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "core/formats.h"
#include "core/money.h"
#include "data/repo.h"
#include "platform/haptics.h"
#include "state/figures.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/account/accountpages.h"
#include "ui/account/replyparts.h"
#include "ui/common/metrics.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovswitch.h"
#include "ui/common/ovtappable.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/sheetheader.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"

namespace ov {

// Watching the session key ties the reply to the session, so a new session asks for its own
// limits. The repo is held by a shared pointer and stays alive while the request is suspended.
QCoro::Task<LimitsDoc> loadLimits(Ref ref) {
    ref.watch(sessionKeyProvider);
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    Json reply = co_await repo->getLimits();
    co_return std::make_shared<const Json>(std::move(reply));
}

namespace {

// Asks Money for the currency's number of decimal digits, so limitEditText() and parseLimitInput()
// split amounts at the same place.
int minorDigits(const QString& currency) {
    return Money(0, currency).exponent();
}

const QString kOff = QStringLiteral("Off");
// Coroutines take their texts from here: GCC 12 cannot build a text literal inside one.
const QString kLater = QStringLiteral("later");
const QString kLooserWaits =
    QStringLiteral("That change makes your limits looser, so it waits 24 hours.");

}  // namespace

QString limitMoneyText(const Json& value, const QString& currency) {
    // A missing or non-numeric value reads Off, while 0 is a real value and is shown as an amount.
    const std::optional<qint64> minor = replyWhole(value);
    if (!minor) return kOff;
    return amountWithCode(Money(*minor, currency));
}

QString limitEditText(const Json& value, bool money, const QString& currency) {
    // An empty field stands for no limit, which parseLimitInput() turns back into null.
    if (value.is_null()) return {};
    if (!money) return replySent(value);
    const std::optional<qint64> minor = replyWhole(value);
    if (!minor) return {};
    // Exact: the minor units split at the currency's digits, never through a double.
    const int digits = minorDigits(currency);
    const bool negative = *minor < 0;
    // Adding 1 before the negation keeps the lowest qint64 in range, as its plain negation would
    // overflow. For -5 this gives 4 + 1 = 5.
    const quint64 size = negative ? quint64(-(*minor + 1)) + 1 : quint64(*minor);
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (digits == 0) return sign + QString::number(size);
    // Padded to one digit more than the fraction, so that something stands before the point: -5
    // with 2 digits becomes 005, then -0.05.
    const QString whole = QString::number(size).rightJustified(digits + 1, u'0');
    return sign + whole.left(whole.size() - digits) + u'.' + whole.right(digits);
}

// Gives three outcomes: nothing for text that is no number, a JSON null for empty text, meaning no
// limit, and otherwise the number. Money comes out as whole minor units, other limits as a double.
std::optional<Json> parseLimitInput(const QString& text, bool money, const QString& currency) {
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return Json(nullptr);
    // Sign, digits and point only, so exponents, group separators and a decimal comma are refused.
    // All parts are optional in the pattern, which is why a lone sign or point is turned down by
    // the test after it.
    static const QRegularExpression decimal(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const QRegularExpressionMatch m = decimal.match(typed);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty())) return std::nullopt;
    if (!money) {
        bool ok = false;
        const double value = typed.toDouble(&ok);
        if (!ok || !std::isfinite(value)) return std::nullopt;
        return Json(value);
    }
    // Shifted by the currency's digits in decimal, so 12.345 is 1234.5 hundredths exactly.
    const int digits = minorDigits(currency);
    QString whole = m.captured(2);
    QString fraction = m.captured(3);
    while (whole.size() > 1 && whole.startsWith(u'0')) whole.remove(0, 1);
    // Leading zeros are gone by now, so they do not count. Fifteen digits leave room for the
    // shift: with 2 currency digits the result is about 10^17 at most, well inside 64 bits.
    if (whole.size() > 15) return std::nullopt;
    // One digit beyond the currency's is kept for rounding. With 2 digits, .5 becomes 500 and
    // gives 50 minor units; 12.345 runs 12, 123, 1234, and its last 5 rounds it up to 1235.
    fraction = fraction.leftJustified(digits + 1, u'0');
    qint64 minor = (whole.isEmpty() ? 0 : whole.toLongLong());
    for (int i = 0; i < digits; ++i) minor = minor * 10 + fraction.at(i).digitValue();
    if (fraction.at(digits).digitValue() >= 5) ++minor;
    // The sign comes last, so rounding goes away from zero on both sides: -12.345 becomes -1235.
    if (m.captured(1) == QLatin1String("-")) minor = -minor;
    return Json(minor);
}

// Builds a sentence such as "2 changes apply soon." from the number of members in pending; a date
// replaces soon when pending_at can be read. Empty text tells rebuild() to leave the box out.
QString pendingText(const Json& limits) {
    const Json& pending = replyMember(limits, "pending");
    if (!pending.is_object() || pending.empty()) return {};
    const auto count = qint64(pending.size());
    QString moment = QStringLiteral("soon");
    const Json& at = replyMember(limits, "pending_at");
    if (at.is_string()) {
        const QString text = QString::fromStdString(at.get<std::string>());
        // Tried with milliseconds first, then without; if neither fits, the sentence keeps soon
        // rather than fail. The date shown is in local time.
        QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!when.isValid()) when = QDateTime::fromString(text, Qt::ISODate);
        if (when.isValid()) moment = QStringLiteral("on ") + fmtDate(when.toLocalTime());
    }
    return QString::number(count) + QStringLiteral(" change") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" apply ") + moment +
           u'.';
}

// ---- the page's parts

namespace {

// An icon on a tinted rounded square. The tint and the icon take the same colour, accent or muted,
// so setActive() changes both with one repaint.
class GlyphBox : public QWidget {
public:
    explicit GlyphBox(OvIcon glyph) : m_glyph(glyph) {
        setFixedSize(34, 34);
        repaintOnThemeChange(this);
    }
    void setActive(bool active) {
        m_active = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OvColors& c = OvContext::colors();
        paintBox(p, QRectF(rect()), 10, withOpacity(m_active ? c.accent : c.muted, 0.14),
                 Qt::transparent);
        paintOvIcon(p, QRectF(rect()).adjusted(8, 8, -8, -8), m_glyph,
                    m_active ? c.accent : c.muted);
    }

private:
    OvIcon m_glyph;
    bool m_active = true;
};

}  // namespace

// A switch line: icon, title, subtitle and the switch; without an action the icon is muted and
// the title in the secondary colour.
class ToggleLine : public QWidget {
public:
    ToggleLine(OvIcon glyph, const QString& title, const QString& subtitle, bool on,
               std::function<void(bool)> onFlip) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        m_glyph = new GlyphBox(glyph);
        row->addWidget(m_glyph, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Left without a style here; the setActive() call at the end of the constructor sets it,
        // once glyph, title and switch exist.
        m_title = new OvLabel(title, {});
        texts->addWidget(m_title);
        auto* sub = new OvLabel(subtitle, [](const OvColors& c) { return text::note(c.text2); });
        sub->setWordWrap(true);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        m_switch = new OvSwitch(std::move(onFlip));
        m_switch->setOn(on);
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
        setActive(true);
    }
    OvSwitch* toggle() const { return m_switch; }
    void setActive(bool active) {
        m_switch->setEnabled(active);
        m_glyph->setActive(active);
        m_title->setTextStyle(
            [active](const OvColors& c) { return text::leadStrong(active ? c.text : c.text2); });
    }

private:
    GlyphBox* m_glyph;
    OvLabel* m_title;
    OvSwitch* m_switch;
};

namespace {

// One limit: title and subtitle at the left, the value and a chevron at the right. Reacts to
// a tap only while the limits are on.
class LimitRow : public OvTappable {
public:
    static constexpr int kHeight = 62;

    LimitRow(QString key, QString title, QString subtitle, QString value, bool on, bool last,
             std::function<void()> onTap)
        : OvTappable(false)
        , m_title(std::move(title))
        , m_subtitle(std::move(subtitle))
        , m_value(std::move(value))
        , m_on(on)
        , m_last(last) {
        setObjectName(QStringLiteral("limitRow_") + key);
        // Title and value are painted, not child labels, so they are handed to assistive tools
        // here.
        setAccessibleName(m_title);
        setAccessibleDescription(m_value);
        setFixedHeight(kHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (on) setOnTap(std::move(onTap));
        setEnabled(on);
        setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
        repaintOnThemeChange(this);
    }
    const QString& value() const { return m_value; }
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OvColors& c = OvContext::colors();
        if (isDown() && m_on) p.fillRect(rect(), c.raised);
        const qreal w = width();
        const OvText valueStyle = text::labelStrong(m_on ? c.accent : c.muted);
        // The value takes at most 40 percent of the row, so a long amount cannot push out the
        // title. At width 360 and a value of 100, the title runs from 14 to 216, the value from
        // 226 to 326 and the chevron from 337 to 343.
        const qreal valueWidth = std::min(w * 0.4, textWidth(valueStyle, m_value) + 2);
        const qreal textWidthLeft = w - 14 - valueWidth - 44;
        drawTextLine(p, QRectF(14, 11, textWidthLeft, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     text::leadMedium(m_on ? c.text : c.text2), m_title);
        drawTextLine(p, QRectF(14, 32, textWidthLeft, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     text::note(c.text2), m_subtitle);
        drawTextLine(p, QRectF(w - 34 - valueWidth, 0, valueWidth, height()),
                     Qt::AlignRight | Qt::AlignVCenter, valueStyle, m_value);
        // The chevron.
        p.setPen(QPen(c.muted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal cx = w - 20, cy = height() / 2.0;
        p.drawPolyline(
            QPolygonF({QPointF(cx - 3, cy - 6), QPointF(cx + 3, cy), QPointF(cx - 3, cy + 6)}));
        if (!m_last) p.fillRect(QRectF(14, height() - 1, w - 14, 1), c.hairline);
        if (showsFocusRing()) paintFocusRing(p, QRectF(rect()), 8);
    }

private:
    QString m_title;
    QString m_subtitle;
    QString m_value;
    bool m_on;
    bool m_last;
};

// key is the member's name both in the reply's limits and in the patch sent back, so it must match
// the service. money decides whether the value is read and written as minor units or as a plain
// number.
struct LimitSpec {
    const char* key;
    QString title;
    QString subtitle;
    QString editorTitle;
    QString editorText;
    QString label;
    bool money;
};

const QList<LimitSpec>& limitSpecs() {
    // The order here is the order of the rows. The list is static, so the pointers that specOf()
    // gives out stay valid inside the editor's callbacks.
    static const QList<LimitSpec> specs = {
        {"daily_loss_amount", QStringLiteral("Daily loss"),
         QStringLiteral("Pause new orders once you are down this much"),
         QStringLiteral("Daily loss limit"),
         QStringLiteral("New orders stop for the rest of the trading day once your realised and "
                        "floating loss reaches this. Open positions are left alone."),
         QStringLiteral("Amount"), true},
        {"max_trades_day", QStringLiteral("Trades a day"),
         QStringLiteral("Counted when a position opens"), QStringLiteral("Trades a day"),
         QStringLiteral("How many positions you will open in one trading day."),
         QStringLiteral("Trades"), false},
        {"max_risk_pct", QStringLiteral("Risk a trade"),
         QStringLiteral("Needs a stop loss on every order"), QStringLiteral("Risk per trade"),
         QStringLiteral("The most of your equity one trade may risk, measured from its stop "
                        "loss."),
         QStringLiteral("Percent"), false},
        {"max_positions", QStringLiteral("Open positions"), QStringLiteral("At any one time"),
         QStringLiteral("Open positions"),
         QStringLiteral("How many positions you will hold at once."), QStringLiteral("Positions"),
         false},
        {"loss_streak", QStringLiteral("Pause after losses"),
         QStringLiteral("A break when it is going badly"), QStringLiteral("Pause after losses"),
         QStringLiteral("After this many losing trades in a row, new orders pause for a while."),
         QStringLiteral("Losses"), false},
        {"cooloff_minutes", QStringLiteral("Length of the pause"),
         QStringLiteral("After the losing streak"), QStringLiteral("Length of the pause"),
         QStringLiteral("How long new orders pause once the streak is reached."),
         QStringLiteral("Minutes"), false},
    };
    return specs;
}

const LimitSpec* specOf(const QString& key) {
    for (const LimitSpec& s : limitSpecs())
        if (QLatin1String(s.key) == key) return &s;
    return nullptr;
}

// The value text of one row.
QString rowValue(const LimitSpec& spec, const Json& value, const QString& currency) {
    const QString key = QLatin1String(spec.key);
    if (spec.money) return limitMoneyText(value, currency);
    if (key == QLatin1String("max_trades_day")) {
        // Goes through replyWhole(), so 5.0 is shown as 5 and a value that is no number as Off.
        const std::optional<qint64> n = replyWhole(value);
        return n ? QString::number(*n) : kOff;
    }
    // Has to come before the general null test: an unset pause shows 15 min instead of Off.
    if (key == QLatin1String("cooloff_minutes"))
        return (value.is_null() ? QStringLiteral("15") : replySent(value)) + QStringLiteral(" min");
    if (value.is_null()) return kOff;
    if (key == QLatin1String("max_risk_pct")) return replySent(value) + u'%';
    if (key == QLatin1String("loss_streak")) return replySent(value) + QStringLiteral(" in a row");
    return replySent(value);
}

QWidget* captioned(const QString& caption, QWidget* value) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(
        new OvLabel(caption, [](const OvColors& c) { return text::miniStrongCaps(c.text2); }));
    column->addWidget(value);
    return box;
}

OvLabel* paragraph(const QString& text) {
    auto* label = new OvLabel(text, [](const OvColors& c) { return text::bodyParagraph(c.text2); });
    label->setWordWrap(true);
    return label;
}

// The warning-tinted box of the changes waiting to take effect.
class PendingBox : public QWidget {
public:
    PendingBox() { repaintOnThemeChange(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor warning = OvContext::colors().warning;
        paintBox(p, QRectF(rect()), 12, withOpacity(warning, 0.12), withOpacity(warning, 0.35));
    }
};

// The editor's save: the sheet stays open with the typed text until the service took it.
QCoro::Task<> saveFromEditor(QPointer<LimitsScreen> screen, SheetRef<bool> ref,
                             QPointer<OvButton> button, Json patch) {
    // The coroutine runs up to its first co_await at once, so a second tap finds the busy flag set
    // and is dropped.
    if (!screen || !button || button->isBusy() || screen->isBusy()) co_return;
    button->setBusy(true);
    const bool saved = co_await screen->save(std::move(patch));
    // The sheet may have closed during the wait, taking the button along. If only the page has
    // gone, no busyChanged arrives, so the button is released here.
    if (button) button->setBusy(false);
    if (saved) ref.close(true);
}

}  // namespace

// ---- the page

LimitsScreen::LimitsScreen(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("limitsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(accountPageBar(this, QStringLiteral("Risk limits")));

    m_pane = new StatePane(QStringLiteral("limits"), this);
    m_scroll = new QScrollArea;
    // The scroll area is registered once and reused: rebuild() changes its content and shows it
    // again with showKept().
    m_pane->keep(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_pane, 1);

    m_limitsSub = m_scope.listen(limitsProvider, [this](const Async<LimitsDoc>&) { refresh(); });
    m_meSub = m_scope.listen(meProvider, [this](const Async<Me>&) {
        // Account news matters here only for the currency, which decides the money texts and
        // whether the money row can be edited. Without this test each account poll would rebuild
        // the page.
        if (m_shown && knownCurrency() != m_shownCurrency) rebuild(m_shown);
    });
    refresh();
    repaintOnThemeChange(this);
}

void LimitsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), OvContext::colors().background);
}

QString LimitsScreen::currency() const {
    // The fallback is for display only; edit() and rebuild() ask for the known currency before
    // letting a money limit be edited, since a wrong digit count would change the amount.
    return knownCurrency().value_or(QStringLiteral("USD"));
}

std::optional<QString> LimitsScreen::knownCurrency() const {
    const std::optional<Me> me = vo(m_scope.read(meProvider));
    if (!me) return std::nullopt;
    return me->currency;
}

void LimitsScreen::refresh() {
    const Async<LimitsDoc> state = m_scope.read(limitsProvider);
    // An invalidation keeps the reply shown until the new one arrives; a change of account
    // does not.
    const Shown shown = shownOf(state, kShowValueWhileRefreshing);
    if (shown == Shown::spinner) {
        // Forgetting the document makes edit() refuse, and makes the next one rebuild the page
        // even if it is the same object.
        m_shown.reset();
        m_pane->showSpinner();
        return;
    }
    if (shown == Shown::failure) {
        // While a new load is running the pane stays as it is; the load's outcome brings refresh()
        // back here.
        if (state.isLoading()) return;
        m_shown.reset();
        m_pane->showFailure(errorText(state.error()),
                            [this] { m_scope.invalidate(limitsProvider); });
        return;
    }
    // Compares pointers, not content: each load makes a new document, so a fresh reply rebuilds
    // the page even when equal, while a repeated notice for the same one does nothing.
    if (state.value() && state.value() != m_shown) rebuild(state.value());
}

void LimitsScreen::rebuild(const LimitsDoc& doc) {
    // Set first, because setBusy() at the end reads the enabled member from m_shown, and the
    // account listener in the constructor compares against m_shownCurrency.
    m_shown = doc;
    m_shownCurrency = knownCurrency();
    const QString money = currency();
    const Json& limits = replyObject(*doc, "limits");
    const Json& today = replyObject(*doc, "today");
    // Only a JSON true counts as on: a missing member, 1 or the text "true" all read as off.
    const bool on = replyMember(limits, "enabled") == Json(true);
    const Json& mode = replyMember(limits, "mode");
    const bool strict = mode.is_string() && mode.get<std::string>() == "hard";

    // Read before setWidget() below deletes the old page, so the reader keeps the place in the
    // rebuilt one.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* content = new QVBoxLayout(page);
    content->setContentsMargins(16, 4, 16, 24);
    content->setSpacing(12);
    content->addWidget(paragraph(QStringLiteral(
        "Rules you set for yourself. The server applies them to every order, from any device. In "
        "strict mode you can tighten a limit whenever you like, but loosening one waits 24 hours "
        "— because the moment you want a limit gone is usually the moment it was for.")));

    // The two switches.
    auto* switches = new QWidget;
    auto* switchColumn = new QVBoxLayout(switches);
    switchColumn->setContentsMargins(0, 0, 0, 0);
    switchColumn->setSpacing(0);
    auto* enabled = new ToggleLine(
        OvIcon::shieldLimits, QStringLiteral("Use my risk limits"),
        on ? QStringLiteral("Applied to every order") : QStringLiteral("Nothing is enforced"), on,
        [this](bool next) {
            saveQuietly(Json{{"enabled", next}});
        });
    enabled->setObjectName(QStringLiteral("limitsEnabled"));
    switchColumn->addWidget(enabled);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(false);
    switchColumn->addWidget(divider);
    auto* strictLine = new ToggleLine(
        OvIcon::padlockLimits, QStringLiteral("Strict mode"),
        strict ? QStringLiteral("Orders past a limit are refused. Loosening waits 24 hours.")
               : QStringLiteral("You get a warning and can go ahead anyway"),
        strict, [this](bool next) {
            saveQuietly(Json{{"mode", next ? "hard" : "soft"}});
        });
    strictLine->setObjectName(QStringLiteral("limitsStrict"));
    switchColumn->addWidget(strictLine);
    content->addWidget(new OvCard(switches));
    m_enabled = enabled;
    m_enabled->toggle()->setObjectName(QStringLiteral("limitsEnabledSwitch"));
    m_strict = strictLine;
    m_strict->toggle()->setObjectName(QStringLiteral("limitsStrictSwitch"));

    // The changes waiting to take effect.
    m_cancelPending = nullptr;
    // Nothing waiting gives an empty text and no box. m_cancelPending then stays null, so
    // setBusy() does not touch the button that goes with the old page.
    const QString waiting = pendingText(limits);
    if (!waiting.isEmpty()) {
        auto* box = new PendingBox;
        box->setObjectName(QStringLiteral("limitsPending"));
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(14, 12, 14, 12);
        boxColumn->setSpacing(6);
        boxColumn->addWidget(
            new OvLabel(QStringLiteral("Waiting to take effect"),
                        [](const OvColors& c) { return text::labelBold(c.warning); }));
        auto* when = new OvLabel(waiting, [](const OvColors& c) { return text::body(c.text); });
        when->setObjectName(QStringLiteral("limitsPendingText"));
        when->setWordWrap(true);
        boxColumn->addWidget(when);
        m_cancelPending = new OvButton(
            QStringLiteral("Cancel the change"),
            [this] {
                saveQuietly(Json{{"clear_pending", true}});
            },
            BtnKind::ghost);
        m_cancelPending->setObjectName(QStringLiteral("limitsCancelPending"));
        m_cancelPending->setButtonHeight(40);
        boxColumn->addWidget(m_cancelPending);
        content->addWidget(box);
    }

    // Today.
    content->addWidget(new SectionLabel(QStringLiteral("Today")));
    auto* todayRow = new QWidget;
    auto* todayLayout = new QHBoxLayout(todayRow);
    todayLayout->setContentsMargins(0, 0, 0, 0);
    todayLayout->setSpacing(12);
    // Reads 3 of 5 when a limit is set and plain 3 when not; a missing count becomes 0.
    QString trades = QString::number(replyWhole(replyMember(today, "trades")).value_or(0));
    if (const std::optional<qint64> most = replyWhole(replyMember(limits, "max_trades_day")))
        trades += QStringLiteral(" of ") + QString::number(*most);
    auto* tradesValue =
        new OvLabel(trades, [](const OvColors& c) { return text::sheetTitleBold(c.text); });
    tradesValue->setObjectName(QStringLiteral("limitsTodayTrades"));
    todayLayout->addWidget(captioned(QStringLiteral("TRADES"), tradesValue), 1);
    // A missing figure becomes 0 and is wrapped as a number below, so the text is an amount rather
    // than Off; 0 takes the up colour.
    const qint64 realised = replyWhole(replyMember(today, "realised")).value_or(0);
    auto* realisedValue =
        new OvLabel(limitMoneyText(Json(realised), money), [realised](const OvColors& c) {
            return text::sheetTitleBold(realised < 0 ? c.down : c.up);
        });
    realisedValue->setObjectName(QStringLiteral("limitsTodayRealised"));
    todayLayout->addWidget(captioned(QStringLiteral("REALISED"), realisedValue), 1);
    content->addWidget(new OvCard(todayRow, QMargins(14, 12, 14, 12)));

    // The limits.
    content->addWidget(new SectionLabel(QStringLiteral("Limits")));
    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    const QList<LimitSpec>& specs = limitSpecs();
    for (qsizetype i = 0; i < specs.size(); ++i) {
        const LimitSpec& spec = specs[i];
        const QString key = QLatin1String(spec.key);
        // A money limit is edited in the currency's digits: not before they are known.
        const bool editable = on && (!spec.money || m_shownCurrency);
        rowColumn->addWidget(new LimitRow(
            key, spec.title, spec.subtitle, rowValue(spec, replyMember(limits, spec.key), money),
            editable, i + 1 == specs.size(), [this, key] { edit(key); }));
    }
    content->addWidget(new OvCard(rows));
    content->addWidget(paragraph(
        QStringLiteral("Your broker's own limits still apply on top of these, and they always "
                       "win.")));
    content->addStretch(1);

    // Replaces and deletes the previous page, which is why the members above were pointed at the
    // new controls first.
    m_scroll->setWidget(accountPageColumn(page));
    m_scroll->verticalScrollBar()->setValue(scrolled);
    m_pane->showKept(m_scroll);
    // The new controls start active, so a save still running must be applied to them; the flag
    // does not change, so nothing is emitted.
    setBusy(m_busy);
}

void LimitsScreen::setBusy(bool busy) {
    const bool changed = busy != m_busy;
    m_busy = busy;
    const bool on =
        m_shown && replyMember(replyObject(*m_shown, "limits"), "enabled") == Json(true);
    if (m_enabled) m_enabled->setActive(!busy);
    if (m_strict) m_strict->setActive(!busy && on);
    // The button loses its handler while a save runs and gets it back afterwards. This handler
    // repeats the one given in rebuild(), so a change to one belongs in both.
    if (m_cancelPending)
        m_cancelPending->setOnTap(busy ? std::function<void()>() : [this] {
            saveQuietly(Json{{"clear_pending", true}});
        });
    // Sent after the page's own controls are updated, and only on a change; an open editor listens
    // to it for its two buttons.
    if (changed) emit busyChanged(busy);
}

QCoro::Task<> LimitsScreen::saveQuietly(Json patch) {
    // Drops the patch while another save runs, so two cannot overlap. The result is not needed, as
    // save() reports a failure with a toast itself.
    if (m_busy) co_return;
    co_await save(std::move(patch));
}

QCoro::Task<bool> LimitsScreen::save(Json patch) {
    // The page can close while the request runs, so what is needed afterwards is taken out
    // beforehand: a guarded pointer, the scope and a token that tells whether the scope still
    // lives. After the co_await no member may be used without testing self.
    const QPointer<LimitsScreen> self(this);
    Scope& scope = m_scope;
    const std::weak_ptr<const void> scopeLife = scope.life();
    setBusy(true);
    const std::shared_ptr<Repo> repo = scope.read(repoProvider);
    std::optional<Json> reply;
    QString failure;
    try {
        reply = co_await repo->setLimits(std::move(patch));
    } catch (...) {
        // Turned into text here, while the exception is current; reply stays empty and marks the
        // failure.
        failure = errorText(std::current_exception());
    }
    if (reply) {
        haptics().impactLight();
        // Also when the page has closed meanwhile: the kept limits are stale either way.
        if (!scopeLife.expired()) scope.invalidate(limitsProvider);
        // The word later in the service's message is taken as the sign that a looser limit was put
        // off; the match is case-sensitive.
        const Json& message = replyMember(*reply, "message");
        if (self && message.is_string() &&
            QString::fromStdString(message.get<std::string>()).contains(kLater))
            toast(self, kLooserWaits);
    } else if (self) {
        toast(self, failure, true);
    }
    if (self) self->setBusy(false);
    co_return reply.has_value();
}

void LimitsScreen::edit(const QString& key) {
    const LimitSpec* spec = specOf(key);
    // One editor at a time.
    if (!spec || !m_shown || !OvSheet::openSheets(window()).isEmpty()) return;
    // Repeats the row's own condition, since the account's currency may have gone since the row
    // was built.
    if (spec->money && !knownCurrency()) return;
    const Json& limits = replyObject(*m_shown, "limits");
    const QString first = limitEditText(replyMember(limits, spec->key), spec->money, currency());
    const QPointer<LimitsScreen> self(this);
    // Fixed when the editor opens, so the field is parsed with the digits it was filled with, even
    // if the account's currency changes meanwhile.
    const QString currencyNow = currency();
    const SheetBuilder<bool> builder = [self, spec, first, key,
                                        currencyNow](const SheetRef<bool>& ref) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("limitEditor"));
        QVBoxLayout* column =
            sheetScaffold(content, spec->editorTitle, insetSheet(kBodyGap)).column;
        column->addWidget(paragraph(spec->editorText));
        auto* field = new QLineEdit(first);
        field->setObjectName(QStringLiteral("limitField"));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        OvInputOptions options;
        options.label = spec->label;
        column->addWidget(ovInput(field, options));
        auto* save = new OvButton(QStringLiteral("Save"));
        save->setObjectName(QStringLiteral("limitSave"));
        const QPointer<OvButton> saveGuard(save);
        const auto submit = [self, ref, field, saveGuard, key, spec, currencyNow] {
            if (!self) return;
            const std::optional<Json> value =
                parseLimitInput(field->text(), spec->money, currencyNow);
            // Nothing means unreadable text and keeps the sheet open. Emptied text is no error
            // here: it gives null and removes the limit, like the No limit button.
            if (!value) {
                toast(self, QStringLiteral("Enter a number"), true);
                return;
            }
            saveFromEditor(self, ref, saveGuard, Json{{key.toStdString(), *value}});
        };
        save->setOnTap(submit);
        // Enter runs the same path as the button; with save as context the connection ends with
        // it.
        QObject::connect(field, &QLineEdit::returnPressed, save, submit);
        column->addWidget(save);
        auto* none = new OvButton(QStringLiteral("No limit"), {}, BtnKind::ghost);
        none->setObjectName(QStringLiteral("limitNone"));
        none->setOnTap([self, ref, saveGuard, key] {
            if (!self) return;
            saveFromEditor(self, ref, saveGuard, Json{{key.toStdString(), nullptr}});
        });
        column->addWidget(none);
        // While any save of the page runs, both buttons show it and wait.
        const auto showBusy = [save, none](bool busy) {
            save->setBusy(busy);
            none->setBusy(busy);
        };
        if (self) {
            // The signal tells of changes only, so the state at opening is set by hand. With
            // content as context the connection ends with the sheet's content.
            showBusy(self->isBusy());
            QObject::connect(self.data(), &LimitsScreen::busyChanged, content, showBusy);
        }
        if (OvSheet* shown = ref.sheet()) shown->focusWhenShown(field);
        return content;
    };
    showOvSheet<bool>(this, builder);
}

// ---- the entry point

void showLimitsSheet(QWidget* context) {
    Navigator* nav = Navigator::of(context);
    Scope* scope = findScope(context);
    if (!nav || !scope) return;
    // Pushed as a page, not shown as a sheet as the function's name suggests.
    nav->push(new LimitsScreen(*scope));
}

}  // namespace ov
