/*
 * Builds the card of saved accounts and the two sheets that hold it. AccountsList listens to three
 * providers and runs refresh on a change, which either rewrites the equity text alone or has
 * rebuild make the rows anew. Taps start the coroutines switchTo and forget, which work through
 * the session notifier and leave the rows to follow from the providers. Since the sheet around the
 * list may be gone when a coroutine resumes, they take what they need from the members before the
 * first wait, and the Scope must outlive them.
 */
#include "ui/account/accountslist.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

#include "state/live.h"
#include "state/session.h"
#include "ui/account/brokercard.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/common/authpage.h"
#include "ui/common/metrics.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/pagescroll.h"
#include "ui/common/pill.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"

namespace ov {

namespace {

// A tick of fixed size that looks up the accent colour on each paint, so a new theme needs a
// repaint and no new widget.
class CheckMark : public QWidget {
public:
    explicit CheckMark(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("accountCheck"));
        setFixedSize(22, 22);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintCheckMark(painter, QRectF(rect()), OvContext::colors().accent);
    }
};

// One saved account: "#login" with its pill and the server name; at the right the equity and
// the check mark of the account in use, or the forget button of the others.
class AccountRow : public OvTappable {
public:
    // Empty functions switch behaviour off: without onTap the row takes no focus and shows no
    // press, without onForget it has no button. The check mark wins over the button when current
    // is set. Without equity no label is made.
    AccountRow(const SavedAccount& account, bool current, const std::optional<Money>& equity,
               std::function<void()> onTap, std::function<void()> onForget, QWidget* parent)
        : OvTappable(false, parent) {
        setObjectName(QStringLiteral("accountRow"));
        const QString title = QStringLiteral("#") + account.login;
        setText(title);
        setAccessibleName(title);
        setAccessibleDescription(account.serverName);
        setProperty("accountKey", account.key());
        setProperty("current", current);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (onTap) {
            setOnTap(std::move(onTap));
            setCursor(Qt::PointingHandCursor);
        } else {
            setFocusPolicy(Qt::NoFocus);  // the account in use does not react
        }

        auto* row = new QHBoxLayout(this);
        // The button brings space of its own, hence 8 at the right instead of 16. onForget is
        // tested here before it is moved into the button further down, which would leave it
        // unspecified.
        row->setContentsMargins(16, 12, onForget ? 8 : 16, 12);
        row->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(new OvLabel(
            title, [](const OvColors& c) { return text::rowStrong(c.text); }, this));
        Pill* pill = kindPill(account.isDemo, this);
        pill->setObjectName(QStringLiteral("accountPill"));
        top->addWidget(pill);
        top->addStretch(1);
        texts->addLayout(top);
        texts->addWidget(secondLine(account.serverName, QStringLiteral("accountServer"), this));
        row->addLayout(texts, 1);

        if (equity) {
            m_equity = new OvLabel(
                equity->format(), [](const OvColors& c) { return text::labelStrong(c.text); },
                this);
            m_equity->setObjectName(QStringLiteral("accountEquity"));
            row->addWidget(m_equity);
        }
        if (current) {
            row->addWidget(new CheckMark(this));
        } else if (onForget) {
            auto* more = new OvIconButton(OvIcon::more, QStringLiteral("Forget account"),
                                          std::move(onForget), this);
            more->setObjectName(QStringLiteral("accountForget"));
            row->addWidget(more);
        }
        setMinimumHeight(64);
    }

    // Null when the row was made without an equity. The label belongs to the row and dies with it,
    // so the list holds it in a QPointer.
    OvLabel* equity() const { return m_equity; }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        // The press colour covers the whole row, so it must be painted before the hairline and the
        // focus ring. A row without an action stays plain when pressed.
        if (isDown() && hasOnTap()) painter.fillRect(rect(), c.raised);
        painter.fillRect(QRect(0, height() - 1, width(), 1), c.hairline);
        if (showsFocusRing()) paintFocusRing(painter, rect(), 10);
    }

private:
    OvLabel* m_equity = nullptr;
};

// The last row: a plus and "Sign in to a broker account" in the accent text colour.
class AddRow : public OvTappable {
public:
    AddRow(std::function<void()> onTap, QWidget* parent) : OvTappable(false, parent) {
        setObjectName(QStringLiteral("accountAdd"));
        setText(kLabel());
        setAccessibleName(kLabel());
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(54);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown()) painter.fillRect(rect(), c.raised);
        const qreal icon = 20;
        paintPlusIcon(painter, QRectF(16, (height() - icon) / 2, icon, icon), c.accentText);
        // The text starts after margin, icon and gap, 16 + 20 + 10 = 46, and keeps 16 free at the
        // right: a row 360 wide leaves it 298.
        drawTextLine(painter, QRectF(16 + icon + 10, 0, width() - 16 - icon - 10 - 16, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text::leadStrong(c.accentText), text());
        if (showsFocusRing()) paintFocusRing(painter, rect(), 10);
    }

private:
    static QString kLabel() { return QStringLiteral("Sign in to a broker account"); }
};

// The server search over a sheet: the sheet lies above the window's pages, so it steps aside
// while the search is shown and comes back when it closes.
QCoro::Task<> addAbove(QPointer<OvSheet> sheet, QPointer<QWidget> from) {
    // Tested before the sheet is hidden; the other way round, a vanished opener would leave the
    // sheet hidden with no search to bring it back.
    if (!from) co_return;
    if (sheet) sheet->hide();
    QCoro::Task<> searching = openServerSearch(from);
    co_await std::move(searching);
    // The sheet may have been destroyed or have begun to close during the search, so it is looked
    // at again; showing a closing sheet would bring it back.
    if (sheet && !sheet->isClosing()) sheet->show();
}

}  // namespace

AccountsList::AccountsList(Scope& scope, std::function<void()> onDone, std::function<void()> onAdd,
                           QWidget* parent)
    : QWidget(parent), m_scope(scope), m_onDone(std::move(onDone)), m_onAdd(std::move(onAdd)) {
    setObjectName(QStringLiteral("accountsList"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_card = new OvCard(nullptr, {}, {}, this);
    box->addWidget(m_card);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // One generic lambda serves three value types and ignores what it is handed: refresh reads the
    // three providers itself and so works from their present values. The card must exist by now,
    // since rebuild puts the rows into it.
    auto changed = [this](const auto&) { refresh(); };
    m_saved = m_scope.listen(savedAccountsProvider, changed);
    m_key = m_scope.listen(sessionKeyProvider, changed);
    m_me = m_scope.listen(meProvider, changed);
    refresh();
}

// Decides between new rows and a new text. m_shownAccounts starts without a value, which differs
// even from an empty list, so the first call always builds and the add row appears with no account
// saved.
void AccountsList::refresh() {
    const QList<SavedAccount> accounts =
        vo(m_scope.read(savedAccountsProvider)).value_or(QList<SavedAccount>());
    const std::optional<QString> key = m_scope.read(sessionKeyProvider);
    const std::optional<Me> me = vo(m_scope.read(meProvider));
    bool hasCurrent = false;
    for (const SavedAccount& a : accounts) hasCurrent = hasCurrent || (key && a.key() == *key);
    // Equity needs both the figures and a row for the session key; a key that matches no saved
    // account shows none. This must agree with what rebuild records, or each refresh would build
    // the rows again.
    const bool showsEquity = hasCurrent && me.has_value();
    // The equity's presence is compared, not its amount: going from 100 to 101 changes the label's
    // text, while figures arriving or going away add or remove a label and need new rows.
    if (m_shownAccounts == accounts && m_shownKey == key && m_shownEquity == showsEquity) {
        if (m_equity && me) m_equity->setText(me->equity.format());
        return;
    }
    rebuild(accounts, key);
}

void AccountsList::rebuild(const QList<SavedAccount>& accounts, const std::optional<QString>& key) {
    const std::optional<Me> me = vo(m_scope.read(meProvider));
    auto* rows = new QWidget;
    auto* box = new QVBoxLayout(rows);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // Cleared first, so that it stays null when no row is the current one and never points into
    // the old rows.
    m_equity = nullptr;
    bool showsEquity = false;
    for (const SavedAccount& account : accounts) {
        const bool current = key && account.key() == *key;
        AccountRow* row = nullptr;
        if (current) {
            std::optional<Money> equity;
            if (me) equity = me->equity;
            showsEquity = equity.has_value();
            // The account in use gets no actions, so it can be neither switched to nor forgotten
            // from this list.
            row = new AccountRow(account, true, equity, {}, {}, rows);
            m_equity = row->equity();
        } else {
            // The lambdas own a copy of the account, as the loop's list may be replaced while the
            // row lives. The returned tasks are dropped: a QCoro task starts at once and runs on
            // without its Task object.
            row = new AccountRow(
                account, false, std::nullopt, [this, account] { switchTo(account); },
                [this, account] { forget(account); }, rows);
        }
        box->addWidget(row);
    }
    box->addWidget(new AddRow(
        [this] {
            if (m_onAdd) {
                const auto add = m_onAdd;  // may close the sheet holding this list
                add();
            } else {
                openServerSearch(this);
            }
        },
        rows));
    m_card->setChild(rows);
    // Records what the rows were built from, for the next refresh to compare with.
    m_shownAccounts = accounts;
    m_shownKey = key;
    m_shownEquity = showsEquity;
}

// The account comes by value because it must live in the coroutine's frame: a rebuild during the
// wait can destroy the row whose lambda passed it.
QCoro::Task<> AccountsList::switchTo(SavedAccount account) {
    QPointer<AccountsList> self(this);
    Scope* scope = &m_scope;
    // Copied before the wait, as members can't be read once the list is gone. Only the error toast
    // needs the list itself, and it is skipped without it.
    const std::function<void()> onDone = m_onDone;
    bool switched = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> switching = scope->notifier(sessionProvider).switchTo(account);
        switched = co_await std::move(switching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) toast(self, errorText(failure), true);
        co_return;
    }
    // Another sign-in was running: nothing changed, so the list stays.
    if (!switched) co_return;
    // From here on nothing touches the list, which may no longer exist. The tab is set before
    // onDone, which in both sheets below closes the sheet.
    scope->notifier(tabProvider).set(0);
    if (onDone) onDone();
}

QCoro::Task<> AccountsList::forget(SavedAccount account) {
    QPointer<AccountsList> self(this);
    Scope* scope = &m_scope;
    QCoro::Task<bool> asking = confirmSheet(
        this,
        QStringLiteral("Removes this account and its saved password from this device. You can "
                       "sign in again any time."),
        QStringLiteral("Forget"), QStringLiteral("Forget #") + account.login + QStringLiteral("?"),
        true);
    // A refusal ends here with nothing changed. After a yes the work goes on even if the list has
    // gone meanwhile, since the scope pointer was taken beforehand.
    const bool yes = co_await std::move(asking);
    if (!yes) co_return;
    std::exception_ptr failure;
    try {
        QCoro::Task<> forgetting = scope->notifier(sessionProvider).forget(account);
        co_await std::move(forgetting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) toast(self, errorText(failure), true);
        co_return;
    }
    // The row isn't taken out by hand: the list listens to this provider, and refresh rebuilds the
    // card when the accounts differ. A failure returns earlier and leaves the rows alone.
    scope->invalidate(savedAccountsProvider);
}

void showAccountSwitcher(QWidget* context) {
    Scope* scope = findScope(context);
    if (!scope) return;
    const QPointer<QWidget> opener(context);
    // The builder and its lambdas capture by value, so none of them refers to this function's
    // locals after it returns. The opener is held weakly, because the add row uses it later, after
    // the sheet was told to close.
    const SheetBuilder<bool> builder = [scope, opener](const SheetRef<bool>& sheet) -> QWidget* {
        auto* content = new QWidget;
        QVBoxLayout* column =
            sheetScaffold(content, QStringLiteral("Accounts"), kFlushSheet).column;
        auto onDone = [sheet] { sheet.close(true); };
        auto onAdd = [sheet, opener] {
            sheet.close(false);
            if (opener) openServerSearch(opener);
        };
        auto* list = new AccountsList(*scope, onDone, onAdd, content);
        auto* inset = new QHBoxLayout;
        inset->setContentsMargins(kSheetSide, 4, kSheetSide, 0);  // in line with the title
        inset->addWidget(list);
        column->addLayout(inset);
        column->addSpacing(20);
        return content;
    };
    showOvSheet<bool>(context, builder);
}

void showAccountsAndBroker(QWidget* context, const Me& me) {
    Scope* scope = findScope(context);
    if (!scope || !context) return;
    const SheetStyle style{.maxHeight = 0.82};
    // The share of the window less one pixel, but at least 320: a window 710 high gives 582 - 1 =
    // 581, one of 360 gives 320. With the content's height fixed, long lists scroll inside it.
    const int height = std::max(320, int(context->window()->height() * style.maxHeight) - 1);
    // The figures are copied in, so the broker card is given those from the moment of opening,
    // while the list above it follows the providers.
    const SheetBuilder<bool> builder = [scope, me,
                                        height](const SheetRef<bool>& sheet) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("accountsAndBroker"));
        content->setFixedHeight(height);
        QVBoxLayout* column =
            sheetScaffold(content, QStringLiteral("Accounts & broker"), kFlushSheet).column;
        auto* body = new QWidget;
        auto* list = new QVBoxLayout(body);
        list->setContentsMargins(kSheetSide, 4, kSheetSide, 24);
        list->setSpacing(10);
        list->addWidget(new SectionLabel(QStringLiteral("Your accounts")));
        // The add action needs a pointer to this list, which doesn't exist until the constructor
        // has run; that is why it is set afterwards and not passed here.
        auto* accounts = new AccountsList(*scope, [sheet] { sheet.close(true); });
        // The server search opens above this sheet, which waits beneath it until it closes.
        accounts->setOnAdd([sheet, accounts] { addAbove(sheet.sheet(), accounts); });
        list->addWidget(accounts);
        list->addSpacing(8);
        list->addWidget(new SectionLabel(QStringLiteral("Broker")));
        list->addWidget(new BrokerCard(me));
        list->addStretch(1);
        column->addWidget(pageScroll(body, content), 1);
        return content;
    };
    showOvSheet<bool>(context, builder, style);
}

}  // namespace ov
