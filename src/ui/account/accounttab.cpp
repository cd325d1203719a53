/*
 * Builds the account tab, a scrolling column of cards whose rows open sheets and pages, together
 * with its texts and the details sheet. build makes the widgets once; follow subscribes to the
 * session, the figures and the preferences, and a change in one of them runs update, which reads
 * all three and pushes the results into the widgets. m_me holds the latest figures, and the hero
 * card and the details button read it when tapped. The theme and sign-out actions are coroutines
 * that check whether the tab still exists after waiting.
 */
#include "ui/account/accounttab.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

#include "core/theme/ovtheme.h"
#include "data/chartview.h"
#include "data/trademode.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/account/accountpages.h"
#include "ui/account/accountslist.h"
#include "ui/account/securitysheets.h"
#include "ui/alerts/alertssheet.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/chart/chartsettingsscreen.h"
#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovswitch.h"
#include "ui/common/pagescroll.h"
#include "ui/common/pill.h"
#include "ui/common/prefsthemechoices.h"
#include "ui/common/screentext.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"
#include "ui/common/themesheet.h"
#include "ui/common/toast.h"
#include "ui/journal/journalscreen.h"
#include "ui/trade/trademodesheet.h"

namespace ov {

namespace {

constexpr int kSide = 16;
constexpr qreal kRowIcon = 20;

// Blanks count as no name, so a trader name of three spaces gives "Account #" and the login. A
// name that passes the test is returned untrimmed.
QString displayName(const Me& me) {
    if (me.traderName && !me.traderName->trimmed().isEmpty()) return *me.traderName;
    return QStringLiteral("Account #") + me.login;
}

// The broker's name as the account reply gives it: its information's "name", else the broker.
QString brokerName(const Me& me) {
    const QString name = me.brokerInfo.value(u"name");
    return name.isEmpty() ? me.broker : name;
}

// Card rows one under another, without gaps.
QWidget* rowsColumn(const QList<QWidget*>& rows) {
    // Starts without a parent, so the caller must hand it on, as build does to a card. The rows
    // become children of this column through its layout and go when it goes.
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (QWidget* r : rows) box->addWidget(r);
    return column;
}

// "Buy button on the left" with its switch.
class SwitchRow : public QWidget {
public:
    // The icon and label are painted and the switch is a real child widget, so a tap on the label
    // does nothing by itself. The stretch keeps the switch at the right edge.
    SwitchRow(OvSwitch* toggle, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("buyLeftRow"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(int(kSide + kRowIcon + 14), 0, kSide, 0);
        line->addStretch(1);
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        setFixedHeight(54);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOvIcon(p, QRectF(kSide, (height() - kRowIcon) / 2, kRowIcon, kRowIcon), OvIcon::swap,
                    c.text2);
        // The text starts at 16 + 20 + 14 = 50, the same column as in a NavRow, and 80 are kept
        // free for the switch: a row 360 wide leaves 230 for the label.
        const qreal x = kSide + kRowIcon + 14;
        drawTextLine(p, QRectF(x, 0, width() - x - 80, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text::lead(c.text), QStringLiteral("Buy button on the left"));
    }
};

// The card that asks a demo user to sign in to a real broker.
QWidget* makeDemoInvite(QWidget* owner) {
    // The button keeps owner as a plain pointer, so the card must not outlive it; build puts the
    // card inside the very tab it passes as owner.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new OvLabel(QStringLiteral("Trade with your broker"),
                                  [](const OvColors& c) { return text::rowStrong(c.text); }));
    auto* note = new OvLabel(QStringLiteral("You're on a demo account. Sign in with the account "
                                            "number and password your broker sent you."),
                             [](const OvColors& c) { return text::bodyParagraph(c.text2); });
    note->setWordWrap(true);
    column->addWidget(note);
    column->addSpacing(4);
    auto* button = new OvButton(QStringLiteral("Sign in to your broker"),
                                [owner] { openServerSearch(owner); });
    button->setObjectName(QStringLiteral("brokerSignIn"));
    column->addWidget(button);
    auto* card = new OvCard(body, QMargins(16, 16, 16, 16));
    card->setObjectName(QStringLiteral("demoInvite"));
    return card;
}

// One line of the details sheet: the label at the left, the value at the right.
class DetailLine : public QWidget {
public:
    // Both texts are painted by hand and no label widget holds them, so the accessible name and
    // description are what assistive tools can read.
    DetailLine(const QString& label, const QString& value) : m_label(label), m_value(value) {
        setObjectName(QStringLiteral("detailLine"));
        setAccessibleName(label);
        setAccessibleDescription(value);
        setFixedHeight(46);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        const OvText value = text::labelMedium(c.text);
        // The value gets its measured width, plus one against rounding, up to 62 % of the line;
        // the label has the rest less a gap of 12. At 300 wide, a long value takes 186 and leaves
        // the label 102.
        const qreal valueWidth = std::min<qreal>(textWidth(value, m_value) + 1, width() * 0.62);
        drawTextLine(p, QRectF(0, 0, width() - valueWidth - 12, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text::label(c.text2), m_label);
        drawTextLine(p, QRectF(width() - valueWidth, 0, valueWidth, height()),
                     Qt::AlignRight | Qt::AlignVCenter, value, m_value);
        p.fillRect(QRectF(0, height() - 1, width(), 1), c.hairline);
    }

private:
    QString m_label;
    QString m_value;
};

}  // namespace

// ---- texts

HeroText heroText(const Me& me, bool demo) {
    // Turns the figures into finished strings, so AccountHero can compare two results and skip a
    // repaint. The demo flag is passed in and picks the pill text, which the painting code reads
    // back.
    HeroText t;
    t.name = displayName(me);
    const QString trimmed = t.name.trimmed();
    // Taken from the trimmed name, since displayName keeps leading spaces: "  anna" gives "A" and
    // not a blank disc.
    t.initial = trimmed.isEmpty() ? QStringLiteral("A") : trimmed.left(1).toUpper();
    t.pill = demo ? QStringLiteral("DEMO") : QStringLiteral("LIVE");
    const QString broker = brokerName(me);
    QStringList parts;
    if (!broker.isEmpty()) parts << broker;
    // A server named like the broker is left out, so "Alpha" and "Alpha" give "Alpha" and not the
    // name twice. With both empty the subtitle is empty, and the hero then centres the name.
    if (!me.server.isEmpty() && me.server != broker) parts << me.server;
    t.subtitle = parts.join(QStringLiteral(" · "));
    t.balanceCaption = QStringLiteral("BALANCE · ") + me.currency;
    t.balance = me.balance.format();
    t.equity = QStringLiteral("Equity ") + me.equity.format();
    t.floating = me.floating.format(true);
    return t;
}

// The order here is the order on the sheet. Broker, account type, leverage and credit are left out
// when there is nothing to show, while the other lines are always there.
QList<std::pair<QString, QString>> accountDetails(const Me& me) {
    QList<std::pair<QString, QString>> lines;
    lines.append({QStringLiteral("Account"), QStringLiteral("#") + me.login});
    lines.append({QStringLiteral("Server"), me.server});
    if (!me.broker.isEmpty()) lines.append({QStringLiteral("Broker"), me.broker});
    if (me.group) lines.append({QStringLiteral("Account type"), *me.group});
    if (me.leverage)
        lines.append(
            {QStringLiteral("Leverage"), QStringLiteral("1:") + QString::number(*me.leverage)});
    lines.append({QStringLiteral("Currency"), me.currency});
    lines.append({QStringLiteral("Balance"), me.balance.format()});
    // Compares the minor units with zero, so a negative credit gets its line too.
    if (me.credit.minor() != 0) lines.append({QStringLiteral("Credit"), me.credit.format()});
    lines.append({QStringLiteral("Equity"), me.equity.format()});
    lines.append(
        {QStringLiteral("Margin call"), QString::number(me.marginCall) + QStringLiteral("%")});
    lines.append({QStringLiteral("Stop out"), QString::number(me.stopOut) + QStringLiteral("%")});
    return lines;
}

// ---- NavRow

NavRow::NavRow(OvIcon icon, const QString& label, std::function<void()> onTap, QWidget* parent)
    : OvTappable(false, parent), m_icon(icon) {
    setObjectName(QStringLiteral("navRow"));
    // The label is the painted text and also the key by which AccountTab::row finds this row
    // again.
    setText(label);
    setAccessibleName(label);
    setOnTap(std::move(onTap));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void NavRow::setValue(const QString& value) {
    // AccountTab::update sets the values on each change it follows, new figures included, so an
    // equal value must not cost a repaint.
    if (value == m_value) return;
    m_value = value;
    setAccessibleDescription(value);
    update();
}

// A role and not a colour is stored: it is asked on each paint and so follows the theme. Setting
// one also changes the row's look, with a heavier label and no chevron.
void NavRow::setColourRole(std::function<QColor(const OvColors&)> colour) {
    m_colour = std::move(colour);
    update();
}

// The last row of a card leaves out its hairline.
void NavRow::setLast(bool last) {
    if (last == m_last) return;
    m_last = last;
    update();
}

// With the fixed vertical policy from the constructor, this height of 52 is the row's actual
// height; the width is just a preference.
QSize NavRow::sizeHint() const {
    return QSize(320, 52);
}

QSize NavRow::minimumSizeHint() const {
    return QSize(160, 52);
}

void NavRow::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.fillRect(rect(), c.raised);
    // An empty value means the row has no colour of its own. It is worked out once here, since the
    // icon, the chevron and the label all depend on it.
    const std::optional<QColor> own = m_colour ? std::optional<QColor>(m_colour(c)) : std::nullopt;
    paintOvIcon(p, QRectF(kSide, (height() - kRowIcon) / 2, kRowIcon, kRowIcon), m_icon,
                own.value_or(c.text2));
    // The row is laid out from the right: right marks the edge of the space still free and moves
    // left past the chevron and the value, and the label takes what remains. At 360 wide it goes
    // from 344 to 322 after the chevron.
    qreal right = width() - kSide;
    if (!own) {
        const qreal chevron = 16;
        paintOvIcon(p, QRectF(right - chevron, (height() - chevron) / 2, chevron, chevron),
                    OvIcon::chevronRight, c.muted);
        right -= chevron + 6;
    }
    const qreal x = kSide + kRowIcon + 14;
    if (!m_value.isEmpty()) {
        const OvText style = text::callout(c.text2);
        // The value may take 55 % of the space between label start and chevron at most, (322 - 50)
        // * 0.55 = 149.6 in a row 360 wide, so a long value can't push the label out.
        const qreal w = std::min<qreal>(textWidth(style, m_value) + 1, (right - x) * 0.55);
        drawTextLine(p, QRectF(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter, style,
                     m_value);
        right -= w + 10;
    }
    drawTextLine(p, QRectF(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                 text::lead.weighted(own ? 600 : 400)(own.value_or(c.text)), text());
    // The line starts under the text and not under the icon, and runs to the card's right edge.
    if (!m_last) p.fillRect(QRectF(x, height() - 1, width() - x, 1), c.hairline);
    if (showsFocusRing()) paintFocusRing(p, rect(), 10);
}

// ---- AccountHero

AccountHero::AccountHero(QWidget* parent) : OvTappable(false, parent) {
    setObjectName(QStringLiteral("accountHero"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void AccountHero::setAccount(const Me& me, bool demo) {
    const HeroText next = heroText(me, demo);
    // Stored before the early return, so the figures are renewed even when the text is the same.
    // Painting takes the floating figure from them to choose its colour.
    m_me = me;
    if (next == m_text) return;
    m_text = next;
    setText(m_text.name);
    setAccessibleName(m_text.name);
    setAccessibleDescription(m_text.balanceCaption + QLatin1Char(' ') + m_text.balance);
    update();
}

QSize AccountHero::sizeHint() const {
    // The height is the sum of the offsets in paintEvent: 18 + 40 + 16 to the caption, 16 to the
    // balance, 42 to the equity line, its 18 and a margin of 18 make 168. A change there has to be
    // made here and in the minimum as well.
    return QSize(360, 168);
}

QSize AccountHero::minimumSizeHint() const {
    return QSize(220, 168);
}

void AccountHero::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that a one-pixel border runs along pixel centres; on whole
    // coordinates antialiasing would spread it over two.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintBox(p, card, 14, isDown() ? c.raised : c.surface, c.hairline);

    const qreal pad = 18;
    const qreal avatar = 40;
    const QRectF disc(pad, pad, avatar, avatar);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawEllipse(disc);
    drawTextLine(p, disc, Qt::AlignCenter, text::titleBold(c.accentText), m_text.initial);

    const qreal chevron = 18;
    paintOvIcon(p, QRectF(width() - pad - chevron, pad + (avatar - chevron) / 2, chevron, chevron),
                OvIcon::chevronRight, c.muted);

    // The name and its pill on the first line, the broker and server under them.
    const qreal x = disc.right() + 12;
    const qreal textRight = width() - pad - chevron - 8;
    // The demo state is read back from the pill's text, so this word must stay the same as the one
    // heroText writes.
    const bool demo = m_text.pill == QLatin1String("DEMO");
    const QSizeF pill = pillSize(m_text.pill);
    const OvText nameStyle = text::emphasisStrong(c.text);
    // A short name has the pill right behind it, a long one is cut so that the pill still fits
    // before the chevron. In a card 360 wide with a pill of 44, the limit is 316 - 70 - 44 - 8 =
    // 194. A very narrow card can make this negative, hence the floors of 0 below.
    const qreal nameWidth =
        std::min<qreal>(textWidth(nameStyle, m_text.name) + 1, textRight - x - pill.width() - 8);
    const bool hasSub = !m_text.subtitle.isEmpty();
    // Without a subtitle the one line is centred against the disc, at 18 + (40 - 22) / 2 = 27.
    const qreal nameTop = hasSub ? pad : pad + (avatar - 22) / 2;
    drawTextLine(p, QRectF(x, nameTop, std::max<qreal>(0, nameWidth), 22),
                 Qt::AlignLeft | Qt::AlignVCenter, nameStyle, m_text.name);
    paintPill(p, QPointF(x + std::max<qreal>(0, nameWidth) + 8, nameTop + (22 - pill.height()) / 2),
              m_text.pill, demo ? c.onWarning : c.accentText, demo ? c.warning : c.accentSoft);
    if (hasSub)
        drawTextLine(p, QRectF(x, pad + 22, textRight - x, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     text::note(c.text2), m_text.subtitle);

    // The balance, as large as fits.
    qreal top = pad + avatar + 16;
    drawTextLine(p, QRectF(pad, top, width() - 2 * pad, 14), Qt::AlignLeft | Qt::AlignVCenter,
                 text::miniStrongTightCaps(c.text2), m_text.balanceCaption);
    top += 16;
    const qreal room = width() - 2 * pad;
    OvText big = text::heroBold(c.text);
    const qreal wide = textWidth(big, m_text.balance);
    // Shrinks the font in proportion to the overflow, counted from 30: a balance 405 wide in a
    // room of 324 is drawn at 24. It doesn't go under 12, so an extremely long balance may still
    // not fit.
    if (wide > room && wide > 0) {
        const qreal size = std::max<qreal>(12, 30 * room / wide);
        big = ov(c.text, size, 700);
    }
    drawTextLine(p, QRectF(pad, top, room, 38), Qt::AlignLeft | Qt::AlignVCenter, big,
                 m_text.balance);
    top += 42;
    const OvText equity = text::body(c.text2);
    const QString lead = m_text.equity + QStringLiteral("  ·  ");
    // Equity and floating result share a line but not a colour, so they are drawn in two parts,
    // the second starting where the first ends. The cap at room keeps the width left for the
    // second from going below zero.
    const qreal leadWidth = std::min<qreal>(textWidth(equity, lead) + 1, room);
    drawTextLine(p, QRectF(pad, top, leadWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, equity,
                 lead);
    drawTextLine(p, QRectF(pad + leadWidth, top, room - leadWidth, 18),
                 Qt::AlignLeft | Qt::AlignVCenter, text::bodyStrong(pnlColor(c, m_me.floating)),
                 m_text.floating);
    if (showsFocusRing()) paintFocusRing(p, rect(), 14);
}

// ---- AccountTab

AccountTab::AccountTab(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(&scope) {
    setObjectName(QStringLiteral("AccountTab"));
    // The order matters: follow ends with a call to update, which uses the hero, the invite, the
    // buttons and the rows that build creates.
    build();
    follow();
}

AccountTab::~AccountTab() = default;

void AccountTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), OvContext::colors().background);
}

// An exact match on the label, null when there is none. update uses the result without a test, so
// a label changed in build must be changed there too.
NavRow* AccountTab::row(const QString& label) const {
    for (NavRow* r : m_rows)
        if (r->text() == label) return r;
    return nullptr;
}

NavRow* AccountTab::addRow(QList<NavRow*>& card, OvIcon icon, const QString& label,
                           std::function<void()> onTap) {
    auto* r = new NavRow(icon, label, std::move(onTap));
    // The row goes into two lists: the caller's, which becomes a card, and m_rows for the lookup
    // by label. It has no parent until its card is built, so the caller must pass its list on to
    // card.
    card.append(r);
    m_rows.append(r);
    return r;
}

void AccountTab::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kSide, 12, kSide, 28);
    column->setSpacing(10);

    m_hero = new AccountHero;
    m_hero->setOnTap([this] {
        // Reads m_me at the time of the tap, so the sheet opens with the latest figures; without
        // figures the tap does nothing.
        if (m_me) showAccountsAndBroker(this, *m_me);
    });
    m_hero->hide();
    column->addWidget(m_hero);

    m_invite = makeDemoInvite(this);
    m_invite->hide();
    column->addWidget(m_invite);

    // Made with an empty action; update gives it one while there are figures and takes it away
    // again when there are none.
    m_details = new OvButton(QStringLiteral("Account details"), {}, BtnKind::ghost);
    m_details->setObjectName(QStringLiteral("accountDetails"));
    column->addWidget(m_details);

    const auto card = [](const QList<NavRow*>& rows, QWidget* extra = nullptr) {
        QList<QWidget*> widgets(rows.begin(), rows.end());
        if (extra) widgets.append(extra);
        // With an extra widget below, the last row isn't the end of the card and keeps its
        // hairline: "Chart settings" is still parted from the switch row under it.
        if (!rows.isEmpty() && !extra) rows.last()->setLast(true);
        return new OvCard(rowsColumn(widgets));
    };
    // The caption joins the column at the moment of the call, so a call has to stand right before
    // the card it names.
    const auto section = [column](const QString& label) {
        auto* caption = new SectionLabel(label);
        caption->setContentsMargins(4, 10, 0, 0);
        column->addWidget(caption);
    };

    QList<NavRow*> demo;
    addRow(demo, OvIcon::flask, QStringLiteral("Open a demo account"),
           [this] { showOpenDemoSheet(this); });
    column->addWidget(card(demo));

    section(QStringLiteral("Trading"));
    QList<NavRow*> trading;
    addRow(trading, OvIcon::bolt, QStringLiteral("One-click trading"),
           [this] { showTradeModeSheet(this); });
    addRow(trading, OvIcon::candlesAccount, QStringLiteral("Chart settings"),
           [this] { showChartSettings(this); });
    // The switch writes the preference and no other state. The tab listens to the preferences, and
    // update sets the switch from what they hold.
    m_buyLeft = new OvSwitch([this](bool on) { m_scope->notifier(prefsProvider).setBuyLeft(on); });
    m_buyLeft->setObjectName(QStringLiteral("buyLeft"));
    m_buyLeft->setAccessibleName(QStringLiteral("Buy button on the left"));
    column->addWidget(card(trading, new SwitchRow(m_buyLeft)));

    section(QStringLiteral("Appearance"));
    QList<NavRow*> look;
    addRow(look, OvIcon::palette, QStringLiteral("Theme"), [this] { openTheme(); });
    column->addWidget(card(look));

    section(QStringLiteral("Alerts & sounds"));
    QList<NavRow*> alerts;
    addRow(alerts, OvIcon::bell, QStringLiteral("Price alerts"), [this] { showAlertsSheet(this); });
    addRow(alerts, OvIcon::speaker, QStringLiteral("Trade sounds"),
           [this] { showSoundSheet(this); });
    column->addWidget(card(alerts));

    section(QStringLiteral("Risk"));
    QList<NavRow*> risk;
    addRow(risk, OvIcon::shield, QStringLiteral("Risk limits"), [this] { showLimitsSheet(this); });
    column->addWidget(card(risk));

    section(QStringLiteral("Tools"));
    column->addWidget(new JournalTile);
    QList<NavRow*> tools;
    addRow(tools, OvIcon::calculator, QStringLiteral("Margin calculator"),
           [this] { showMarginCalcSheet(this); });
    addRow(tools, OvIcon::receipt, QStringLiteral("Trading costs"),
           [this] { openCostReportScreen(this); });
    addRow(tools, OvIcon::bank, QStringLiteral("Exposure"), [this] { openExposureScreen(this); });
    addRow(tools, OvIcon::document, QStringLiteral("Statements"),
           [this] { openStatementScreen(this); });
    column->addWidget(card(tools));

    section(QStringLiteral("Security"));
    QList<NavRow*> security;
    // Kept in a member because update hides this row for a read-only session. It isn't the last of
    // its card, so the card still ends without a hairline when it is hidden.
    m_password = addRow(security, OvIcon::padlock, QStringLiteral("Change password"),
                        [this] { showPasswordSheet(this); });
    addRow(security, OvIcon::devices, QStringLiteral("Active sessions"),
           [this] { showSessionsSheet(this); });
    column->addWidget(card(security));

    column->addSpacing(14);
    QList<NavRow*> out;
    NavRow* signOutRow =
        addRow(out, OvIcon::logout, QStringLiteral("Sign out"), [this] { signOut(); });
    // Having a colour of its own also takes away the chevron, which suits an action that opens a
    // question and not a page.
    signOutRow->setColourRole([](const OvColors& c) { return c.down; });
    column->addWidget(card(out));
    column->addStretch(1);

    outer->addWidget(pageScroll(body, this), 1);
    repaintOnThemeChange(this);
}

void AccountTab::follow() {
    // Here update is the tab's own refresh and not QWidget's repaint. The value handed over is
    // ignored, since update reads the three providers itself.
    auto again = [this](const auto&) { update(); };
    m_sessionSub = m_scope->listen(sessionProvider, again);
    m_meSub = m_scope->listen(meProvider, again);
    m_prefsSub = m_scope->listen(prefsProvider, again);
    update();
}

// Hides QWidget::update for this class, so a plain call inside it refreshes the widgets' contents.
// It may run at any time and as often as needed, as it builds nothing new.
void AccountTab::update() {
    // Two levels of optional: the outer says whether the provider has a value, the inner whether
    // there is a session. Both empty cases become "no session" in the next line.
    const std::optional<std::optional<Session>> state = vo(m_scope->read(sessionProvider));
    const std::optional<Session> session = state ? *state : std::nullopt;
    m_me = vo(m_scope->read(meProvider));
    const Async<UiPrefs> held = m_scope->read(prefsProvider);
    // Default preferences stand in until the stored ones are there, so the rows show values from
    // the start.
    const UiPrefs prefs = held.hasValue() ? held.value() : UiPrefs();

    // The figures decide when they are there, then the session's saved account, then false. A demo
    // session whose figures haven't arrived therefore shows the invite while the hero is still
    // hidden.
    const bool demo = m_me ? m_me->isDemo : (session ? session->account.isDemo : false);
    const bool readOnly = session ? session->readOnly : false;

    if (m_me) m_hero->setAccount(*m_me, demo);
    m_hero->setVisible(m_me.has_value());
    m_invite->setVisible(demo);
    // The action is set or cleared only when the figures appear or vanish, not on each new figure.
    // Its lambda reads m_me when tapped, so it doesn't go stale in between.
    if (m_me && !m_details->hasOnTap())
        m_details->setOnTap([this] {
            if (m_me) showAccountDetails(this, *m_me);
        });
    else if (!m_me && m_details->hasOnTap())
        m_details->setOnTap({});

    row(QStringLiteral("One-click trading"))
        ->setValue(tradeModeLabel(prefs.chart(), prefs.oneTap()));
    row(QStringLiteral("Chart settings"))
        ->setValue(chartSettingsSummary(chartViewOf(prefs.chart())));
    m_buyLeft->setOn(prefs.buyLeft());
    row(QStringLiteral("Theme"))->setValue(themeFor(prefs.theme()).label);
    row(QStringLiteral("Trade sounds"))->setValue(soundSummary(prefs));
    m_password->setVisible(!readOnly);
}

QCoro::Task<> AccountTab::openTheme() {
    QPointer<AccountTab> self(this);
    // The tab is the parent, so the choices are deleted with it if it goes while the sheet is
    // open, and the QPointer turns null. Otherwise they are deleted after the sheet has closed,
    // which keeps them from piling up with each opening.
    QPointer<PrefsThemeChoices> choices(new PrefsThemeChoices(*m_scope, this));
    QCoro::Task<void> showing = showThemeSheet(this, choices);
    co_await std::move(showing);
    if (self && choices) choices->deleteLater();
}

QCoro::Task<> AccountTab::signOut() {
    QPointer<AccountTab> self(this);
    // Copied from the member before the first wait, in keeping with the self check that follows
    // the question.
    Scope* scope = m_scope;
    // The figures' login when they have one, else the saved account's.
    QString login = m_me ? m_me->login : QString();
    // The login is settled before the question is asked, because the question names it. Without
    // figures the session's saved account supplies it.
    if (login.isEmpty()) {
        const std::optional<std::optional<Session>> state = vo(scope->read(sessionProvider));
        if (state && *state) login = (*state)->account.login;
    }
    QCoro::Task<bool> asking = confirmSheet(
        this, QStringLiteral("The saved password for this account is removed from this device."),
        QStringLiteral("Sign out"), QStringLiteral("Sign out of #") + login + QStringLiteral("?"),
        true);
    const bool yes = co_await std::move(asking);
    // Stops on a no, and also when the tab went away while the question was open, so nothing is
    // signed out then.
    if (!yes || !self) co_return;
    std::exception_ptr failure;
    try {
        QCoro::Task<> leaving = scope->notifier(sessionProvider).signOut();
        co_await std::move(leaving);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the device's own stores can fail here; the account stays saved then.
    if (failure && self) toast(self, errorText(failure), true);
}

// ---- details sheet

void showAccountDetails(QWidget* context, const Me& me) {
    // The lines are worked out once and copied into the builder, so the sheet is a snapshot: it
    // needs neither the figures' lifetime nor a scope, and it doesn't follow later changes.
    const QList<std::pair<QString, QString>> lines = accountDetails(me);
    const SheetBuilder<bool> builder = [lines](const SheetRef<bool>&) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("detailsSheet"));
        const SheetScaffold frame =
            sheetScaffold(content, QStringLiteral("Account details"), kFlushSheet);
        QVBoxLayout* list = frame.addBody(4, 0, kSheetBottom);
        for (const auto& [label, value] : lines) list->addWidget(new DetailLine(label, value));
        return content;
    };
    showOvSheet<bool>(context, builder);
}

}  // namespace ov
