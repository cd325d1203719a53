/*
 * Reduces the session, account figures and feed age to a HeaderInfo and shows it as a row of small
 * widgets. The rules at the top are plain functions without state, which the widgets use for words
 * and colours. Data enters through TerminalHeader::setInfo(), which hands each piece its share,
 * and unchanged values cause no repaint of that piece. The bell is the exception: it follows
 * unseenAlertsProvider by itself. Taps on the account button and the bell leave as signals, so
 * opening something is up to whoever is connected.
 */
#include "ui/shell/terminalheader.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "core/api.h"
#include "core/theme/ovtext.h"
#include "data/logoloader.h"
#include "state/alertbadge.h"
#include "ui/common/authpage.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

// ---------------------------------------------------------------------------------------------
// The rules

HeaderInfo headerInfo(const std::optional<Session>& session, const std::optional<Me>& me,
                      std::optional<qint64> feedAgeMs, const QUrl& serviceBase) {
    const SavedAccount* saved = session ? &session->account : nullptr;
    // Prefers the fetched figure, then the saved account, then an empty string. An empty fetched
    // string counts as missing: with me->server "" and a saved "Alpha-1", the result is "Alpha-1".
    auto pick = [&](const QString* figure, const QString* fallBack) {
        if (figure && !figure->isEmpty()) return *figure;
        if (fallBack) return *fallBack;
        return QString();
    };
    HeaderInfo info;
    info.login = pick(me ? &me->login : nullptr, saved ? &saved->login : nullptr);
    info.server = pick(me ? &me->server : nullptr, saved ? &saved->serverName : nullptr);
    const QString broker = pick(me ? &me->broker : nullptr, saved ? &saved->broker : nullptr);
    // Without a broker name the letter comes from the server name chosen above, so info.server has
    // to be set first.
    info.initial = nameInitial(broker.isEmpty() ? info.server : broker);
    if (me && me->logoUrl && !me->logoUrl->isEmpty())
        info.logoUrl = apiFileUrl(*me->logoUrl, serviceBase);
    // Here the fetched value wins even when it is false; the saved flag is used only while there
    // are no figures at all.
    info.demo = me ? me->isDemo : (saved ? saved->isDemo : false);
    info.viewOnly = session ? session->readOnly : false;
    info.feedAgeMs = feedAgeMs;
    return info;
}

AccountPill accountPill(bool demo, bool viewOnly) {
    // View only outranks demo, so a demo account opened read-only shows VIEW ONLY and its demo
    // state is not visible in the pill.
    if (viewOnly) return AccountPill::viewOnly;
    return demo ? AccountPill::demo : AccountPill::live;
}

QString accountPillText(AccountPill pill) {
    // No default case, so a compiler can warn when a new value is not handled; such a value would
    // end up as LIVE. The switches below follow the same pattern.
    switch (pill) {
        case AccountPill::viewOnly:
            return QStringLiteral("VIEW ONLY");
        case AccountPill::demo:
            return QStringLiteral("DEMO");
        case AccountPill::live:
            break;
    }
    return QStringLiteral("LIVE");
}

PillColours accountPillColours(AccountPill pill, const OvColors& c) {
    switch (pill) {
        case AccountPill::viewOnly:
            return {c.text, c.raised, Qt::transparent};
        case AccountPill::demo:
            return {c.onWarning, c.warning, Qt::transparent};
        case AccountPill::live:
            break;
    }
    // The live pill has no fill, just an outline in the accent at 0.45 opacity; the other two are
    // filled and have no outline.
    return {c.accentText, Qt::transparent, withOpacity(c.accent, 0.45)};
}

FeedState feedState(std::optional<qint64> ageMs) {
    if (!ageMs) return FeedState::offline;
    // The limit is inclusive: 5000 ms is still live, 5001 is delayed. Having no age at all is a
    // state of its own, not a very old one.
    return *ageMs <= 5000 ? FeedState::live : FeedState::delayed;
}

QString feedWord(FeedState state) {
    switch (state) {
        case FeedState::offline:
            return QStringLiteral("Offline");
        case FeedState::live:
            return QStringLiteral("Live");
        case FeedState::delayed:
            break;
    }
    return QStringLiteral("Delayed");
}

QColor feedColour(FeedState state, const OvColors& c) {
    switch (state) {
        case FeedState::offline:
            return c.muted;
        case FeedState::live:
            return c.accent;
        case FeedState::delayed:
            break;
    }
    return c.warning;
}

QString bellTooltip(int unseen) {
    // Gives "Price alerts" for 0, "1 alert fired" for 1 and "3 alerts fired" for 3.
    if (unseen == 0) return QStringLiteral("Price alerts");
    return QString::number(unseen) + QStringLiteral(" alert") +
           (unseen == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" fired");
}

QString bellBadge(int unseen) {
    // An empty string means no badge, and badgeRect() depends on that. 9 is written out; from 10
    // on the text is "9+", which bounds the badge's width.
    if (unseen <= 0) return QString();
    return unseen >= 10 ? QStringLiteral("9+") : QString::number(unseen);
}

// ---------------------------------------------------------------------------------------------
// The pieces

namespace {

OvText letterStyle(const OvColors& c) {
    return text::rowBold(c.accentText);
}
OvText serverStyle(const OvColors& c) {
    return text::footnote(c.text2);
}
OvText loginStyle(const OvColors& c) {
    return text::emphasisStrong(c.text);
}
OvText pillStyle(const QColor& colour) {
    return text::tinyBoldCaps(colour);
}
OvText feedStyle(const OvColors& c) {
    return text::detail(c.text2);
}
OvText badgeStyle() {
    return text::microHeavy(Qt::white);
}

// Shared by the size hints and the painting below; a size used in only one of them would cut the
// text or misplace it.
constexpr qreal kChevron = 18;
constexpr qreal kPillPadX = 7;
constexpr qreal kPillPadY = 3;
constexpr qreal kDot = 6;
constexpr qreal kDotGap = 6;

}  // namespace

// The 32 x 32 square with the broker's logo, or its letter.
class HeaderAvatar : public QWidget {
public:
    static constexpr int kSize = 32;
    static constexpr qreal kRadius = 8;

    explicit HeaderAvatar(QWidget* parent) : QWidget(parent), m_loader(new LogoLoader(this)) {
        setFixedSize(kSize, kSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        repaintOnThemeChange(this);
        QObject::connect(m_loader, &LogoLoader::loaded, this,
                         [this](const QString& url, const QImage& image) {
                             // An image can arrive after the account has changed; one for another
                             // address than the current is dropped.
                             if (url != m_url) return;
                             m_logo = image;
                             update();
                         });
    }

    // A new address clears the old logo at once, so the letter stands in until the image arrives
    // and stays if none does. The same address returns early and does not load again, which
    // matters because setInfo() may run often.
    void setContent(const QString& initial, const std::optional<QString>& url) {
        if (initial != m_initial) {
            m_initial = initial;
            update();
        }
        const QString next = url.value_or(QString());
        if (next == m_url) return;
        // Address and empty image are set before load(), so even an answer given during that call
        // would match m_url and not be wiped.
        m_url = next;
        m_logo = QImage();
        update();
        if (m_url.isEmpty())
            m_loader->cancel();
        else
            m_loader->load(m_url);
    }

    bool showsLogo() const { return !m_logo.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box = rect();
        QPainterPath shape;
        shape.addRoundedRect(box, kRadius, kRadius);
        // Painted under the logo as well, so it shows through the transparent parts of a picture.
        painter.fillPath(shape, c.accentSoft);
        if (!m_logo.isNull()) {
            // Fills the square, cut to its shape: the centre of a picture of another aspect.
            painter.setClipPath(shape);
            const QSizeF picture = m_logo.size();
            // The larger ratio makes the picture cover the box. A 64 x 32 logo in the 32 x 32 box
            // gets max(0.5, 1) = 1, is drawn from x = -16 to 48, and the clip removes 16 pixels on
            // each side.
            const qreal scale =
                std::max(box.width() / picture.width(), box.height() / picture.height());
            const QSizeF shown = picture * scale;
            const QRectF target(box.center().x() - shown.width() / 2,
                                box.center().y() - shown.height() / 2, shown.width(),
                                shown.height());
            painter.drawImage(target, m_logo);
            return;
        }
        drawTextLine(painter, box, Qt::AlignCenter, letterStyle(c), m_initial);
    }

private:
    LogoLoader* m_loader;
    QString m_initial;
    QString m_url;
    QImage m_logo;
};

// The server over "#" and the account number, with a chevron: opens the account switcher.
class AccountButton : public OvTappable {
public:
    static constexpr int kHeight = 44;

    explicit AccountButton(QWidget* parent) : OvTappable(false, parent) {
        setAccessibleName(QStringLiteral("Switch account"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    void setLines(const QString& server, const QString& login) {
        // Both lines affect the width, so a real change needs a new layout as well as a repaint;
        // equal text needs neither.
        if (server == m_server && login == m_login) return;
        m_server = server;
        m_login = login;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const OvColors& c = OvContext::colors();
        const qreal top = textWidth(serverStyle(c), m_server);
        // The second line also holds the 2 pixel gap and the chevron. With a server 90.4 wide and
        // a login 60 wide, the lines need 90.4 and 80, so the hint is 91 + 8 = 99, the 8 being 4
        // pixels on each side.
        const qreal bottom = textWidth(loginStyle(c), loginText()) + 2 + kChevron;
        return QSize(int(std::ceil(std::max(top, bottom))) + 8, kHeight);
    }
    // Lets the layout squeeze the button below the width of its text when the header is narrow.
    QSize minimumSizeHint() const override { return QSize(64, kHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const OvText top = serverStyle(c);
        const OvText bottom = loginStyle(c);
        const qreal topHeight = QFontMetricsF(top.font).height();
        const qreal bottomHeight = QFontMetricsF(bottom.font).height();
        const qreal gap = 1;
        // Centres the two lines and the gap between them as one block.
        const qreal y = (height() - topHeight - gap - bottomHeight) / 2;
        const qreal inner = width() - 8;
        drawTextLine(painter, QRectF(4, y, inner, topHeight), Qt::AlignLeft | Qt::AlignVCenter, top,
                     m_server);
        const QString login = loginText();
        // Keeps room for the chevron before the login is placed. At a width of 64, inner is 56 and
        // loginRoom 36, so a long login ends at 40 and the chevron spans 42 to 60, still inside
        // the button.
        const qreal loginRoom = std::max<qreal>(0, inner - 2 - kChevron);
        const qreal loginWidth = std::min(textWidth(bottom, login), loginRoom);
        const qreal y2 = y + topHeight + gap;
        drawTextLine(painter, QRectF(4, y2, loginRoom, bottomHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, bottom, login);
        paintOvIcon(
            painter,
            QRectF(4 + loginWidth + 2, y2 + (bottomHeight - kChevron) / 2, kChevron, kChevron),
            OvIcon::chevronDown, c.text2);
        if (showsFocusRing()) paintFocusRing(painter, rect(), 8);
    }

private:
    QString loginText() const { return QStringLiteral("#") + m_login; }

    QString m_server;
    QString m_login;
};

// VIEW ONLY, DEMO or LIVE.
class AccountPillView : public QWidget {
public:
    explicit AccountPillView(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
        // The pill already has this value, but the call is needed for the accessible name:
        // setInfo() skips a pill that has not changed.
        setPill(AccountPill::live);
    }

    void setPill(AccountPill pill) {
        m_pill = pill;
        setAccessibleName(accountPillText(pill));
        updateGeometry();
        update();
    }
    AccountPill pill() const { return m_pill; }

    QSize sizeHint() const override {
        // Only the font is measured, so the colour passed here has no effect.
        const OvText style = pillStyle(Qt::black);
        const QFontMetricsF metrics(style.font);
        return QSize(
            int(std::ceil(metrics.horizontalAdvance(accountPillText(m_pill)) + 2 * kPillPadX)),
            int(std::ceil(metrics.height() + 2 * kPillPadY)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const PillColours colours = accountPillColours(m_pill, OvContext::colors());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, rect(), 5, colours.background, colours.border);
        // One pixel less padding than in the size hint on each side, so the text has 2 pixels more
        // than its measured width.
        drawTextLine(painter, QRectF(rect()).adjusted(kPillPadX - 1, 0, -kPillPadX + 1, 0),
                     Qt::AlignCenter, pillStyle(colours.text), accountPillText(m_pill));
    }

private:
    AccountPill m_pill = AccountPill::live;
};

// The feed's dot and word.
class FeedStatusView : public QWidget {
public:
    explicit FeedStatusView(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
        // Sets the accessible name for the starting state, which setInfo() would otherwise skip as
        // unchanged.
        setState(FeedState::offline);
    }

    void setState(FeedState state) {
        m_state = state;
        setAccessibleName(feedWord(state));
        updateGeometry();
        update();
    }
    FeedState state() const { return m_state; }

    QSize sizeHint() const override {
        const OvText style = feedStyle(OvContext::colors());
        // Rounded up plus one spare pixel: a word 30.2 wide gives 43 + 1 = 44, which leaves 32 for
        // it after the dot and its gap.
        return QSize(int(std::ceil(kDot + kDotGap + textWidth(style, feedWord(m_state)))) + 1,
                     int(std::ceil(QFontMetricsF(style.font).height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(feedColour(m_state, c));
        painter.drawEllipse(QRectF(0, (height() - kDot) / 2, kDot, kDot));
        drawTextLine(painter, QRectF(kDot + kDotGap, 0, width() - kDot - kDotGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, feedStyle(c), feedWord(m_state));
    }

private:
    FeedState m_state = FeedState::offline;
};

// ---------------------------------------------------------------------------------------------
// The bell

AlertBell::AlertBell(Scope& scope, QWidget* parent)
    : OvIconButton(OvIcon::bell, bellTooltip(0), {}, parent), m_scope(scope) {
    setIconSide(22);
    m_sub = m_scope.listen(unseenAlertsProvider, [this](const int& n) { setUnseen(n); });
    // Subscribed first and read second, so the bell starts with the current count without waiting
    // for the first change.
    setUnseen(m_scope.read(unseenAlertsProvider));
}

void AlertBell::setUnseen(int n) {
    m_unseen = n;
    setTip(bellTooltip(n));
    // Filled in the warning colour once one has fired.
    const bool fired = n >= 1;
    setIcon(fired ? OvIcon::bellFilled : OvIcon::bell);
    // The colour is a function of the palette rather than a fixed value, so it can be resolved
    // again under another theme.
    setColour([fired](const OvColors& c) { return fired ? c.warning : c.text2; });
}

QRectF AlertBell::badgeRect() const {
    const QString text = badgeText();
    if (text.isEmpty()) return {};
    const OvText style = badgeStyle();
    const qreal h = std::max<qreal>(15, QFontMetricsF(style.font).height());
    // At least 15 wide, so one digit sits in a near square; wider text gets 4 pixels on each side.
    // A text 14 wide gives 22.
    const qreal w = std::max<qreal>(15, textWidth(style, text) + 8);
    // At the icon's top right corner, inside the button.
    const qreal x = std::min<qreal>(width() / 2.0 + 3, width() - w);
    return QRectF(x, 4, w, h);
}

void AlertBell::tap() {
    // Marking is not waited for: the sheet opens at once.
    m_scope.notifier(alertSeenProvider).markSeen();
    OvTappable::tap();
}

void AlertBell::paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) {
    OvIconButton::paintIcon(painter, box, c);
    // Drawn after the icon so that it lies on top; with no unseen alerts the rectangle is empty
    // and the plain icon remains.
    const QRectF badge = badgeRect();
    if (!badge.isEmpty()) {
        paintBox(painter, badge, 8, c.down, Qt::transparent);
        drawTextLine(painter, badge, Qt::AlignCenter, badgeStyle(), badgeText());
    }
}

// ---------------------------------------------------------------------------------------------
// The header

TerminalHeader::TerminalHeader(Scope& scope, QWidget* parent)
    : QWidget(parent)
    , m_avatar(new HeaderAvatar(this))
    , m_account(new AccountButton(this))
    , m_pill(new AccountPillView(this))
    , m_feed(new FeedStatusView(this))
    , m_bell(new AlertBell(scope, this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 10, 0);
    row->setSpacing(0);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    row->addWidget(m_account, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    // Pushes the feed and bell to the right. When space runs out the stretch shrinks to nothing
    // and the 12 pixels after it remain as the smallest gap; pill and feed have fixed sizes, so
    // the account button gives way.
    row->addStretch(1);
    row->addSpacing(12);
    row->addWidget(m_feed, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(m_bell, 0, Qt::AlignVCenter);
    m_account->setOnTap([this] { emit switchAccount(); });
    m_bell->setOnTap([this] { emit alertsRequested(); });
    // Puts the pieces in a defined state before the first real data: both flags false give LIVE,
    // and the missing age gives Offline.
    setInfo(HeaderInfo{QStringLiteral("O"), {}, {}, {}, false, false, {}});
}

void TerminalHeader::setInfo(const HeaderInfo& info) {
    m_info = info;
    m_avatar->setContent(info.initial, info.logoUrl);
    m_account->setLines(info.server, info.login);
    const AccountPill pill = accountPill(info.demo, info.viewOnly);
    // setPill() and setState() lay out and repaint without comparing, so the check is made here;
    // the avatar and the account button compare for themselves.
    if (pill != m_pill->pill()) m_pill->setPill(pill);
    // The age is judged only at this moment. The view does not count on by itself, so going from
    // Live to Delayed takes another setInfo() with a higher age.
    const FeedState feed = feedState(info.feedAgeMs);
    if (feed != m_feed->state()) m_feed->setState(feed);
}

// Read from the pill rather than from m_info, so it reports what is on display.
QString TerminalHeader::pillText() const {
    return accountPillText(m_pill->pill());
}

QString TerminalHeader::feedText() const {
    return feedWord(m_feed->state());
}

bool TerminalHeader::showsLogo() const {
    return m_avatar->showsLogo();
}

OvTappable* TerminalHeader::accountButton() const {
    return m_account;
}

QWidget* TerminalHeader::avatar() const {
    return m_avatar;
}

QSize TerminalHeader::sizeHint() const {
    // The width comes from the row layout, while the height stays fixed whatever the pieces ask
    // for.
    return QSize(QWidget::sizeHint().width(), kHeight);
}

void TerminalHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OvContext::colors().background);
}

}  // namespace ov
