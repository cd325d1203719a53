/*
 * Builds the card that opens the journal and the page it pushes. The page watches
 * journalMeProvider and shows a spinner, a failure with retry, the sign-in form, or the home,
 * depending on the provider's state. The home keeps the chosen tab and day count, and it builds a
 * new view of the tab whenever either changes. Linking an account ends by invalidating
 * journalMeProvider, so the new profile comes back through the page's refresh() into the home's
 * setProfile(). Page and home hold the Scope by reference, so it must outlive both.
 */
#include "ui/journal/journalscreen.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <exception>

#include "state/journal/journalformat.h"
#include "state/session.h"
#include "ui/common/navigator.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/segmented.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"
#include "ui/journal/journalparts.h"

namespace ov {

namespace {

constexpr int kBadge = 40;
constexpr int kHomeWidth = 780;

// "login" of the current trading account when the banner or the sheet should offer to link it.
std::optional<QString> linkable(const Json* profile) {
    // nullopt means there is nothing to offer, while an empty string means an account can be
    // linked but has no login text. Callers must therefore test has_value(), not whether the
    // string is empty.
    const Json* current = member(profile, "current_account");
    if (!current || !current->is_object()) return std::nullopt;
    const Json* linked = member(current, "linked");
    const Json* readOnly = member(current, "read_only");
    // A flag that is missing or not a boolean counts as false, so an account without either flag
    // is still offered.
    if (linked && linked->is_boolean() && linked->get<bool>()) return std::nullopt;
    if (readOnly && readOnly->is_boolean() && readOnly->get<bool>()) return std::nullopt;
    return textOf(member(current, "login")).value_or(QString());
}

// The link banner's box: the soft accent colour with an accent hairline.
class BannerBox : public QWidget {
public:
    explicit BannerBox(QWidget* parent) : QWidget(parent) { repaintOnThemeChange(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the one-pixel border on pixel centres, so it stays sharp and
        // is not cut off at the widget's edge.
        paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, c.accentSoft,
                 withOpacity(c.accent, 0.35));
    }
};

}  // namespace

// ---- JournalTile

JournalTile::JournalTile(QWidget* parent) : OvTappable(false, parent) {
    setObjectName(QStringLiteral("journalTile"));
    setText(QStringLiteral("Trading journal"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnTap([this] { open(); });
}

QSize JournalTile::sizeHint() const {
    return QSize(360, 76);
}

QSize JournalTile::minimumSizeHint() const {
    return QSize(200, 76);
}

void JournalTile::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintBox(p, card, 12, isDown() ? c.raised : c.surface, withOpacity(c.accent, 0.45));
    const QRectF badge(14, (height() - kBadge) / 2.0, kBadge, kBadge);
    paintBox(p, badge, 10, withOpacity(c.accent, 0.16), Qt::transparent);
    paintOvIcon(p, badge.adjusted(9, 9, -9, -9), OvIcon::book, c.accent);
    // QRectF::right() is x plus width, so the badge ends at 14 + 40 = 54 and the text starts at
    // 68. Taking off 40 at the right leaves room for the chevron: a tile 360 wide gives lines of
    // 252, ending 8 px before the icon.
    const qreal x = badge.right() + 14;
    const qreal w = width() - x - 40;
    drawTextLine(p, QRectF(x, height() / 2.0 - 21, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 text::rowStrong(c.text), text());
    drawTextLine(p, QRectF(x, height() / 2.0 + 1, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 text::note(c.text2),
                 QStringLiteral("Every trade imported. See what works, fix what does not."));
    paintOvIcon(p, QRectF(width() - 32, height() / 2.0 - 9, 18, 18), OvIcon::chevronRightJournal,
                c.muted);
    if (showsFocusRing()) paintFocusRing(p, card, 12);
}

void JournalTile::open() {
    Navigator* nav = Navigator::of(this);
    Scope* scope = findScope(this);
    // Without a Navigator or a Scope to be found from this widget, the tap does nothing. Each
    // successful tap pushes a new screen.
    if (!nav || !scope) return;
    nav->push(new JournalScreen(*scope));
}

// ---- JournalScreen

JournalScreen::JournalScreen(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("journalScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("journalBar"));
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 12, 0);
    row->setSpacing(4);
    m_back = new OvIconButton(
        OvIcon::back, QStringLiteral("Back"),
        [this] {
            if (Navigator* nav = Navigator::of(this)) nav->popPage(this);
        },
        bar);
    m_back->setObjectName(QStringLiteral("journalBack"));
    wirePageBack(this, m_back);
    row->addWidget(m_back);
    auto* title = new OvLabel(
        QStringLiteral("Journal"), [](const OvColors& c) { return text::sheetTitleStrong(c.text); },
        bar);
    title->setObjectName(QStringLiteral("journalTitle"));
    row->addWidget(title, 1);
    m_profile = new JournalIconButton(
        OvIcon::person, QStringLiteral("Account and linked trading accounts"),
        [this] { showJournalProfile(this, m_scope); }, bar);
    m_profile->setObjectName(QStringLiteral("journalProfileButton"));
    row->addWidget(m_profile);
    column->addWidget(bar);

    m_body = new StatePane(QStringLiteral("journal"), this, 24, 2.5);
    column->addWidget(m_body, 1);

    // Subscribed only once the bar and the body exist, because refresh() uses m_profile and m_body
    // without checking them. The call below shows the state the provider already has, without
    // waiting for a change.
    m_me = m_scope.listen(journalMeProvider, [this](const Async<JournalDoc>&) { refresh(); });
    refresh();
    repaintOnThemeChange(this);
}

JournalHome* JournalScreen::home() const {
    return m_home;
}

void JournalScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), OvContext::colors().background);
}

// Maps the provider's state to one of four contents and records it in m_kind, which lets a
// repeated state leave the current widgets alone.
void JournalScreen::refresh() {
    const Async<JournalDoc> me = m_scope.read(journalMeProvider);
    const Shown shown = shownOf(me);
    // A loaded value may still hold a null document. That is the case without a journal session,
    // and it leads to the form rather than to a failure.
    const bool profile = shown == Shown::value && me.value() != nullptr;
    m_profile->setVisible(profile);
    switch (shown) {
        case Shown::spinner:
            if (m_kind != Kind::spinner) m_body->showSpinner();
            m_kind = Kind::spinner;
            return;
        case Shown::failure:
            // Shown again even when a failure is already up, since the new error may carry a
            // different text.
            m_body->showFailure(errorText(me.error()),
                                [this] { m_scope.invalidate(journalMeProvider); });
            m_kind = Kind::failure;
            return;
        case Shown::value:
            break;
    }
    if (!profile) {
        // The form is built only on entering this state. Building it on each refresh would throw
        // away what the user has typed.
        if (m_kind != Kind::form) m_body->showContent(makeJournalAuth(m_scope));
        m_kind = Kind::form;
        return;
    }
    // The existing home takes the new profile in place, so the tab, the period and the view inside
    // it survive a refresh. The pointer is tested too because it turns null once the pane has
    // destroyed the home. Coming from any other state, a new home starts on the first tab with 30
    // days.
    if (m_kind == Kind::home && m_home) {
        m_home->setProfile(me.value());
        return;
    }
    m_home = new JournalHome(m_scope, me.value());
    // On a wide window the home keeps a readable width, centred.
    auto* centre = new QWidget;
    auto* row = new QHBoxLayout(centre);
    row->setContentsMargins(0, 0, 0, 0);
    // In a body 1000 px wide this leaves 110 px on either side.
    m_home->setMaximumWidth(kHomeWidth);
    row->addWidget(m_home);
    m_body->showContent(centre);
    m_kind = Kind::home;
}

// ---- JournalHome

JournalHome::JournalHome(Scope& scope, JournalDoc profile, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_profile(std::move(profile)) {
    setObjectName(QStringLiteral("journalHome"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 0);
    column->setSpacing(12);

    m_banner = new BannerBox(this);
    m_banner->setObjectName(QStringLiteral("journalBanner"));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(14, 6, 6, 6);
    m_bannerText = new OvLabel(
        QString(), [](const OvColors& c) { return text::labelMedium(c.text); }, m_banner);
    m_bannerText->setObjectName(QStringLiteral("journalBannerText"));
    bannerRow->addWidget(m_bannerText, 1);
    auto* linkButton = new ColourTextButton(
        QStringLiteral("Link"), [](const OvColors& c) { return c.accentText; }, [this] { link(); },
        m_banner);
    linkButton->setObjectName(QStringLiteral("journalBannerLink"));
    bannerRow->addWidget(linkButton);
    column->addWidget(m_banner);

    // The order of these labels is the tab index used by setTab() and by the switch in showTab(),
    // so all three must change together.
    m_tabs = new Segmented(
        {QStringLiteral("Dashboard"), QStringLiteral("Trades"), QStringLiteral("Calendar"),
         QStringLiteral("Reports")},
        m_tab, [this](int i) { setTab(i); }, this);
    m_tabs->setObjectName(QStringLiteral("journalTabs"));
    column->addWidget(m_tabs);

    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("journalPeriods"));
    auto* chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(2);
    for (const JournalPeriod& period : kJournalPeriods) {
        auto* chip =
            new OvChip(QString::fromLatin1(period.label), period.days == m_days, {}, m_chips);
        chip->setObjectName(QStringLiteral("journalPeriod"));
        // setDays() reads this property back to find which chip to select.
        chip->setProperty("days", period.days);
        const int days = period.days;
        chip->setOnTap([this, days] { setDays(days); });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addWidget(m_chips);

    m_host = new QWidget(this);
    auto* hostBox = new QVBoxLayout(m_host);
    hostBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_host, 1);

    // Both calls need the widgets made above: updateBanner() uses the banner and its label,
    // showTab() uses the chips and the host.
    updateBanner();
    showTab();
}

void JournalHome::setProfile(JournalDoc profile) {
    // Only the banner depends on the profile, so the tab's view is not rebuilt.
    m_profile = std::move(profile);
    updateBanner();
}

void JournalHome::updateBanner() {
    const auto login = linkable(m_profile.get());
    m_banner->setVisible(login.has_value());
    if (login)
        m_bannerText->setText(QStringLiteral("Import trades from #") + *login +
                              QStringLiteral(" too?"));
}

void JournalHome::setTab(int tab) {
    // m_tab is set before the control is told, so if setIndex() reports the change back, that
    // second call ends at this test.
    if (tab == m_tab || tab < 0 || tab > 3) return;
    m_tab = tab;
    m_tabs->setIndex(tab);
    showTab();
}

void JournalHome::setDays(int days) {
    if (days == m_days) return;
    m_days = days;
    // A day count that no chip carries is accepted and leaves every chip unselected.
    for (auto* chip : m_chips->findChildren<OvChip*>())
        chip->setSelected(chip->property("days").toInt() == days);
    showTab();
}

void JournalHome::showTab() {
    // The calendar is built without a day count, so the period chips are hidden on its tab. m_days
    // keeps its value for the other tabs.
    m_chips->setVisible(m_tab != 2);
    if (m_view) {
        // Hiding takes the old view out of the layout at once, while deleteLater() lets an event
        // handler still running inside it finish first.
        m_view->hide();
        m_view->deleteLater();
    }
    switch (m_tab) {
        case 0:
            m_view = makeJournalDashboard(m_scope, m_days);
            break;
        case 1:
            m_view = makeJournalTrades(m_scope, m_days);
            break;
        case 2:
            m_view = makeJournalCalendar(m_scope);
            break;
        default:
            m_view = makeJournalReports(m_scope, m_days);
            break;
    }
    // The view is created without a parent. Adding it to the layout makes m_host its owner.
    m_host->layout()->addWidget(m_view);
}

QCoro::Task<> JournalHome::link() {
    // The home may be destroyed while the request runs. What is needed after the co_await is
    // therefore copied into locals, and self is tested before any use of the widget.
    QPointer<JournalHome> self(this);
    Scope* scope = &m_scope;
    // Read before the request, since a refresh in the meantime may replace m_profile, and a linked
    // account no longer yields a login.
    const QString login = linkable(m_profile.get()).value_or(QString());
    const std::shared_ptr<Repo> repo = scope->read(repoProvider);
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> linking = repo->journalLink();
        co_await std::move(linking);
    } catch (...) {
        // The banner button drops the returned task, so an exception leaving this coroutine would
        // reach nobody. It is kept and shown as a toast instead.
        failure = std::current_exception();
    }
    if (failure) {
        if (self) toast(self, errorText(failure), true);
        co_return;
    }
    // Done even when the home is gone, because the account is linked by then and the cached
    // profile is out of date.
    scope->invalidate(journalMeProvider);
    if (self) toast(self, QStringLiteral("Account #") + login + QStringLiteral(" linked"));
}

}  // namespace ov
