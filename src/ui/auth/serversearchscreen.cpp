/*
 * Builds the page for finding a broker's server, and runs the searches, saved-account sign-ins and
 * demo opening started from it. As the first screen it also carries the brand line, a notice, the
 * saved accounts and a demo button; opened through openServerSearch() it has a way back instead.
 * Typing restarts a debounce timer, whose timeout leads through search() to runSearch(); the
 * answer is stored as m_error or m_results, and showResults() works out from these what is
 * visible. Loading waits until the page is first shown, when attach() finds the scope, subscribes
 * and sends an empty search. The page may be destroyed during a wait, so its coroutines check a
 * QPointer before touching members again.
 */
#include "ui/auth/serversearchscreen.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <exception>
#include <memory>

#include "core/apiexception.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/auth/signinscreen.h"
#include "ui/common/authpage.h"
#include "ui/common/brandpicture.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/pill.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/spinner.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"

namespace ov {

namespace {

// Replaces the general error text only when openDemo() fails with status 404.
const QString kDemoUnavailable = QStringLiteral("Demo accounts can't be opened from the app yet.");

// The start-up notice, framed in the down colour.
class NoticeCard : public QWidget {
public:
    explicit NoticeCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("serverNotice"));
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(14, 12, 14, 12);
        m_text = wrappedLabel(
            QString(), [](const OvColors& c) { return text::calloutParagraph(c.text); }, this);
        box->addWidget(m_text);
        // paintEvent() reads the colours afresh each time, so a repaint is enough to follow a new
        // theme.
        repaintOnThemeChange(this);
    }
    // The label belongs to the card; showNotice() fills it through this pointer, so it must not be
    // used after the card is gone.
    OvLabel* text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, rect(), 12, c.surface, withOpacity(c.down, 0.4));
    }

private:
    OvLabel* m_text;
};

// The server's initial on a soft accent square.
class ServerBadge : public OvLabel {
public:
    ServerBadge(const QString& letter, QWidget* parent)
        : OvLabel(
              letter, [](const OvColors& c) { return text::rowBold(c.accentText); }, parent) {
        setObjectName(QStringLiteral("serverBadge"));
        setAlignment(Qt::AlignCenter);
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before the base class paints the letter: a widget
            // can have only one active QPainter at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            paintBox(painter, rect(), 10, OvContext::colors().accentSoft, Qt::transparent);
        }
        OvLabel::paintEvent(event);
    }
};

// What a row shows and the names of its parts: a badge with the first letter of `badgeName`, a
// strong line over a second one (none when empty), and the DEMO or LIVE pill.
struct RowText {
    // Kept apart from the title because a saved account's title starts with "#", which would
    // otherwise become the letter on its badge.
    QString badgeName;
    QString title;
    QString second;
    bool demo = false;
    QString rowName, titleName, secondName, pillName;
};

// One server of the results, or one account saved on this device. The whole row is one button.
class ChoiceRow : public OvTappable {
public:
    ChoiceRow(const RowText& shown, bool separator, std::function<void()> onTap, QWidget* parent)
        : OvTappable(false, parent), m_separator(separator) {
        setObjectName(shown.rowName);
        // paintEvent() below does not draw the button's own text; the visible title comes from the
        // lines laid out in the row.
        setText(shown.title);
        setAccessibleName(shown.title);
        setAccessibleDescription(shown.second);
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        row->addWidget(new ServerBadge(nameInitial(shown.badgeName), this));
        // ServerInfo serves here only to carry two strings into serverLines(), so that saved
        // accounts get the same layout as servers. Its other fields keep their defaults.
        ServerInfo lines;
        lines.name = shown.title;
        lines.broker = shown.second;
        // The stretch of 1 gives the lines all the spare width and keeps the pill at the row's
        // right end.
        row->addLayout(serverLines(lines, shown.titleName, shown.secondName, this), 1);
        Pill* pill = kindPill(shown.demo, this);
        pill->setObjectName(shown.pillName);
        row->addWidget(pill);
        setMinimumHeight(64);
    }

protected:
    // Does not call the base class, so pressed state, separator and focus ring all have to be
    // drawn here. The pressed fill comes first because it covers the whole row and would hide the
    // other two.
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        if (isDown()) painter.fillRect(rect(), c.raised);
        // The hairline takes the row's last pixel line: at a height of 64 it lies at y = 63.
        if (m_separator) painter.fillRect(QRect(0, height() - 1, width(), 1), c.hairline);
        if (showsFocusRing()) paintFocusRing(painter, rect(), 10);
    }

private:
    bool m_separator;
};

// A column of rows, one per item, each but the last with its hairline under it.
template <typename T, typename MakeRow>
QWidget* rowsOf(const QList<T>& items, MakeRow makeRow) {
    // Made without a parent; both callers hand the column straight to a card's setChild().
    auto* rows = new QWidget;
    auto* box = new QVBoxLayout(rows);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // The second argument tells a row whether another follows: three items get true, true, false,
    // and a single item gets false. An empty list gives a column without rows, which the callers
    // keep hidden.
    for (qsizetype i = 0; i < items.size(); ++i)
        box->addWidget(makeRow(items.at(i), i + 1 < items.size(), rows));
    return rows;
}

// A server of the results: its name over its broker's.
RowText serverText(const ServerInfo& server) {
    // The values follow the order of RowText's fields. Most are strings, so reordering the fields
    // there would still compile and put texts in the wrong places.
    return {server.name,
            server.name,
            server.broker,
            server.isDemo,
            QStringLiteral("serverRow"),
            QStringLiteral("serverName"),
            QStringLiteral("serverBroker"),
            QStringLiteral("serverPill")};
}

// A saved account: "#login" over the server's name; a tap signs in with its saved password.
RowText savedText(const SavedAccount& account) {
    // Login 12345 gives the title "#12345", while the badge takes its letter from the server's
    // name. The order is again that of RowText's fields.
    return {account.serverName,
            QStringLiteral("#") + account.login,
            account.serverName,
            account.isDemo,
            QStringLiteral("savedAccountRow"),
            QStringLiteral("savedAccountLogin"),
            QStringLiteral("savedAccountServer"),
            QStringLiteral("savedAccountPill")};
}

}  // namespace

// Widgets are added to the column in the order they appear on the page. The notice, the saved
// accounts and the demo button are made only for the first screen, so code that can run on either
// form has to check their pointers.
ServerSearchScreen::ServerSearchScreen(bool firstScreen, QWidget* parent)
    : QWidget(parent), m_firstScreen(firstScreen) {
    setObjectName(QStringLiteral("serverSearch"));
    std::function<void()> onBack;
    if (!firstScreen) {
        // The navigator is looked up at the tap, since the page is not yet in one while it is
        // being constructed.
        onBack = [this] {
            if (Navigator* nav = Navigator::of(this)) nav->popPage(this);
        };
    }
    QVBoxLayout* column = buildAuthPage(this, onBack);
    QWidget* host = column->parentWidget();

    if (firstScreen) {
        auto* brand = new QWidget(host);
        brand->setObjectName(QStringLiteral("brandLine"));
        auto* line = new QHBoxLayout(brand);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new BrandPicture(kBrandMark, QSize(28, 28), brand));
        line->addWidget(new OvLabel(
            QStringLiteral("OrvaneTrader"),
            [](const OvColors& c) { return text::titleBold(c.text); }, brand));
        line->addStretch(1);
        column->addWidget(brand);
        column->addSpacing(32);
    }

    column->addWidget(wrappedLabel(
        QStringLiteral("Find your broker"),
        [](const OvColors& c) { return text::displayBoldTight(c.text); }, host));
    column->addSpacing(6);
    column->addWidget(wrappedLabel(
        QStringLiteral("Search for the server name your broker gave you."),
        [](const OvColors& c) { return text::labelParagraph(c.text2); }, host));

    if (firstScreen) {
        // The gap above the card goes with it when there is no notice.
        m_notice = new QWidget(host);
        auto* gap = new QVBoxLayout(m_notice);
        gap->setContentsMargins(0, 16, 0, 0);
        auto* notice = new NoticeCard(m_notice);
        m_noticeText = notice->text();
        gap->addWidget(notice);
        column->addWidget(m_notice);
        m_notice->hide();

        // The accounts saved here, shown once they are read and only when there are any.
        m_saved = new QWidget(host);
        auto* saved = new QVBoxLayout(m_saved);
        saved->setContentsMargins(0, 20, 0, 0);
        saved->setSpacing(8);
        saved->addWidget(new SectionLabel(QStringLiteral("Saved accounts"), m_saved));
        m_savedList = new OvCard(nullptr, {}, {}, m_saved);
        m_savedList->setObjectName(QStringLiteral("savedAccounts"));
        saved->addWidget(m_savedList);
        column->addWidget(m_saved);
        m_saved->hide();
    }

    column->addSpacing(20);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("serverSearchField"));
    m_field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // Clearing the field emits textChanged, which hides this button again and starts the debounce
    // for an empty search. Focus then goes back to the field so that typing can go on.
    m_clear = new OvIconButton(OvIcon::close, QStringLiteral("Clear"), [this] {
        m_field->clear();
        m_field->setFocus(Qt::OtherFocusReason);
    });
    m_clear->setObjectName(QStringLiteral("serverSearchClear"));
    m_clear->setFixedSize(24, 24);
    m_clear->hide();
    OvInputOptions options;
    options.hint = QStringLiteral("Server name");
    options.prefix = new OvIconView(OvIcon::search);
    options.suffix = m_clear;
    // The field's row keeps its height whether the clear button shows or not.
    m_field->setMinimumHeight(24);
    column->addWidget(ovInput(m_field, options));

    column->addSpacing(16);
    // The error, spinner, no-match line and result list share this place in the column;
    // showResults() lets at most one of them show.
    m_errorText = wrappedLabel(
        QString(), [](const OvColors& c) { return text::labelParagraph(c.down); }, host);
    m_errorText->setObjectName(QStringLiteral("serverSearchError"));
    column->addWidget(m_errorText);
    m_spinner = new Spinner(host);
    m_spinner->setObjectName(QStringLiteral("serverSearchSpinner"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_noMatch = wrappedLabel(
        QString(), [](const OvColors& c) { return text::labelParagraph(c.text2); }, host);
    m_noMatch->setObjectName(QStringLiteral("serverSearchNoMatch"));
    column->addWidget(m_noMatch);
    m_list = new OvCard(nullptr, {}, {}, host);
    m_list->setObjectName(QStringLiteral("serverSearchList"));
    column->addWidget(m_list);

    if (firstScreen) {
        column->addSpacing(20);
        m_demo = new OvButton(
            QStringLiteral("Open a demo account"), [this] { openDemo(); }, BtnKind::ghost, host);
        m_demo->setObjectName(QStringLiteral("openDemo"));
        m_demo->setButtonHeight(48);
        column->addWidget(m_demo);
    }

    column->addSpacing(20);
    auto* hint = wrappedLabel(
        QStringLiteral("Can't find it? Your broker's welcome email lists the exact server name."),
        [](const OvColors& c) { return text::bodyParagraph(c.text2); }, host);
    hint->setObjectName(QStringLiteral("serverSearchHint"));
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(hint);

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    // The text is read when the timer fires, not when a key is pressed, so the search uses the
    // latest input without its outer spaces.
    connect(&m_debounce, &QTimer::timeout, this, [this] { search(m_field->text().trimmed()); });
    connect(m_field, &QLineEdit::textChanged, this, [this] { textChanged(); });
    repaintOnThemeChange(this);
    // With neither an error nor results yet, this leaves just the spinner showing. It has to come
    // after all the widgets it sets have been made.
    showResults();
}

ServerSearchScreen::~ServerSearchScreen() {
    m_debounce.stop();
}

void ServerSearchScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the page reappears, and a scope already found means the
    // subscriptions and first search are done. If none was found, m_scope is still null and the
    // next show tries again.
    if (m_scope) return;
    attach();
    if (!m_firstScreen) m_field->setFocus(Qt::OtherFocusReason);
}

void ServerSearchScreen::attach() {
    m_scope = findScope(this);
    if (!m_scope) {
        qWarning("ServerSearchScreen shown outside the app's scope");
        return;
    }
    if (m_firstScreen) {
        // The notice is set while the state turns to no session; read it again at each change.
        m_session = m_scope->listen(sessionProvider, [this](const auto&) { showNotice(); });
        // The listener reports changes; this direct call shows the notice as it stands now. The
        // saved accounts below are handled the same way.
        showNotice();
        m_accounts = m_scope->listen(savedAccountsProvider, [this](const auto&) { showSaved(); });
        showSaved();
    }
    // Goes out at once rather than through the debounce, so results are on their way before
    // anything is typed.
    search(QString());
}

void ServerSearchScreen::paintEvent(QPaintEvent*) {
    paintAuthBackground(this);
}

void ServerSearchScreen::showNotice() {
    if (!m_notice || !m_scope) return;
    const std::optional<QString> notice = m_scope->notifier(sessionProvider).notice();
    m_noticeText->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());
    // The notice's text and visibility must be set before this call, because showResults()
    // compares them with the error to avoid saying the same thing twice.
    if (m_field) showResults();
}

void ServerSearchScreen::showSaved() {
    if (!m_saved || !m_scope) return;
    // No value from the provider counts as an empty list, which keeps the whole section hidden,
    // heading included.
    const QList<SavedAccount> accounts =
        vo(m_scope->read(savedAccountsProvider)).value_or(QList<SavedAccount>());
    m_savedList->setChild(
        rowsOf(accounts, [this](const SavedAccount& account, bool separator, QWidget* rows) {
            // The tap handler captures its own copy of the account, because the list read here is
            // gone once showSaved() returns.
            return new ChoiceRow(
                savedText(account), separator, [this, account] { signInSaved(account); }, rows);
        }));
    m_saved->setVisible(!accounts.isEmpty());
}

// Takes the account by value: the row that was tapped, and the copy in its handler, may be
// replaced while the sign-in is waiting. m_signingIn makes taps on any saved row do nothing until
// the running attempt ends.
QCoro::Task<> ServerSearchScreen::signInSaved(SavedAccount account) {
    if (m_signingIn || !m_scope) co_return;
    m_signingIn = true;
    QPointer<ServerSearchScreen> self(this);
    // A local copy, because the scope is needed after the wait to set the tab, when the page and
    // its m_scope may no longer exist.
    Scope* scope = m_scope;
    ServerInfo server;
    server.code = account.serverCode;
    server.name = account.serverName;
    server.broker = account.broker;
    server.isDemo = account.isDemo;
    std::optional<QString> failure;
    try {
        QCoro::Task<> signingIn =
            scope->notifier(sessionProvider).signIn(server, account.login, account.password);
        co_await std::move(signingIn);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // As after a sign-in from the sign-in screen, the terminal opens on its first tab.
    if (!failure) scope->notifier(tabProvider).set(0);
    // Up to here only locals are used after the wait; the toast and the flag below need the page
    // itself.
    if (!self) co_return;
    if (failure) toast(this, *failure, true);
    m_signingIn = false;
}

void ServerSearchScreen::textChanged() {
    m_clear->setVisible(!m_field->text().isEmpty());
    showResults();  // the no-match text quotes the field as it is now
    // Starting a running timer restarts it, so several letters typed quickly lead to one search,
    // sent kDebounceMs after the last of them.
    m_debounce.start();
}

void ServerSearchScreen::search(const QString& text) {
    if (!m_scope) return;
    // Each search gets a new number, which makes every earlier one outdated at once. The returned
    // task can be dropped, since a QCoro task starts immediately and runs on without its handle.
    runSearch(++m_generation, text);
}

QCoro::Task<> ServerSearchScreen::runSearch(int generation, QString text) {
    QPointer<ServerSearchScreen> self(this);
    std::optional<QList<ServerInfo>> found;
    std::exception_ptr failure;
    try {
        // The shared pointer lives in the coroutine's frame and keeps the repository alive for the
        // whole request, even if the page goes away meanwhile.
        const std::shared_ptr<Repo> repo = m_scope->read(repoProvider);
        QCoro::Task<QList<ServerInfo>> request = repo->servers(text);
        found = co_await std::move(request);
    } catch (...) {
        // Only stored here, so that a failure of an outdated search is dropped like an outdated
        // answer: if search 4 fails after search 5 was sent, 4 no longer equals m_generation and
        // nothing changes on the page.
        failure = std::current_exception();
    }
    // Only the newest search counts, and only while the screen exists.
    if (!self || generation != self->m_generation) co_return;
    if (failure) {
        // The earlier results and their rows are kept but hidden while the error stands; the next
        // successful search replaces them and clears the error.
        m_error = errorText(failure);
    } else {
        m_error.reset();
        // With no failure, found holds a list, possibly an empty one, so m_results can be
        // dereferenced just below.
        m_results = std::move(found);
        m_list->setChild(
            rowsOf(*m_results, [this](const ServerInfo& server, bool separator, QWidget* rows) {
                return new ChoiceRow(
                    serverText(server), separator, [this, server] { choose(server); }, rows);
            }));
    }
    showResults();
}

void ServerSearchScreen::showResults() {
    // An error takes precedence over results kept from an earlier search. The check below asks
    // isHidden() rather than isVisible(), because isVisible() is also false while the page itself
    // is not on screen, and this runs in the constructor too.
    const bool failed = m_error.has_value();
    // A search refused in the very words of the notice above it (the service ended the session
    // and refused the search too) is said once, by the notice; typing searches again.
    const bool saidAbove =
        failed && m_notice && !m_notice->isHidden() && m_noticeText->text() == *m_error;
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(failed && !saidAbove);
    // Shows only until the first search is answered. Later searches leave the previous list,
    // no-match line or error in place while they run.
    m_spinner->setVisible(!failed && !m_results);
    const bool none = !failed && m_results && m_results->isEmpty();
    m_noMatch->setText(QStringLiteral("No servers match \"") + m_field->text() +
                       QStringLiteral("\"."));
    m_noMatch->setVisible(none);
    m_list->setVisible(!failed && m_results && !m_results->isEmpty());
}

void ServerSearchScreen::choose(const ServerInfo& server) {
    if (Navigator* nav = Navigator::of(this)) nav->push(new SignInScreen(server));
}

QCoro::Task<> ServerSearchScreen::openDemo() {
    // m_opening turns away a second call while one is waiting; the busy state set below is what
    // the button shows meanwhile.
    if (m_opening || !m_scope) co_return;
    m_opening = true;
    m_demo->setBusy(true);
    QPointer<ServerSearchScreen> self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<> opening = m_scope->notifier(sessionProvider).openDemo();
        co_await std::move(opening);
    } catch (const ApiException& e) {
        // Status 404 gives the fixed demo message, while a 500, for example, gives errorText()'s
        // wording. This handler must stay ahead of the catch-all, which would otherwise take these
        // exceptions too.
        failure = e.status() == 404 ? kDemoUnavailable : errorText(e);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Opening the demo may have led to the page being destroyed; if so, neither the flag nor the
    // button is there to reset.
    if (!self) co_return;
    if (failure) toast(this, *failure, true);
    m_opening = false;
    m_demo->setBusy(false);
}

// Finishes when pushAndWait() does, so a caller can await it and then go on. Without a navigator
// it ends at once and shows nothing. The context widget is used only before the wait.
QCoro::Task<> openServerSearch(QWidget* context) {
    Navigator* nav = Navigator::of(context);
    // A sheet lies over its window, outside the window's navigator: use the window's own.
    if (!nav && context) nav = context->window()->findChild<Navigator*>();
    if (!nav) co_return;
    QCoro::Task<> shown = nav->pushAndWait(new ServerSearchScreen(false));
    co_await std::move(shown);
}

}  // namespace ov
