// The journal account form (sign in or create an account) and the profile sheet with the
// linked trading accounts.

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

#include "core/apiexception.h"
#include "state/journal/journalformat.h"
#include "state/journal/journaltrade.h"
#include "state/session.h"
#include "ui/common/authpage.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/screentext.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/segmented.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"
#include "ui/journal/journalparts.h"

namespace ov {

namespace {

// Upper limit for the form column. In a narrower window the column shrinks with the page, and in a
// wider one the stretches on both sides of it take the rest.
constexpr int kFormWidth = 480;

// The accent colour is looked up at paint time, so a theme change needs a repaint and nothing
// else.
class BookBadge : public QWidget {
public:
    explicit BookBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(44, 44);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintOvIcon(p, QRectF(rect()), OvIcon::book, OvContext::colors().accent);
    }
};

// One form serves both signing in and registering, and m_creating says which. The tap on the
// button and the Return key both end in submit(). A successful request does not close or replace
// the form: it invalidates journalMeProvider and leaves the reaction to whoever follows that
// provider.
class JournalAuth : public QWidget {
public:
    explicit JournalAuth(Scope& scope) : m_scope(scope) {
        setObjectName(QStringLiteral("journalAuth"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // The page takes the viewport's width. This matters because the horizontal scroll bar is
        // off, so a page of fixed width would be cut off in a narrow window.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        outer->addWidget(scroll);

        auto* page = new QWidget;
        page->setAutoFillBackground(false);
        auto* centre = new QHBoxLayout(page);
        centre->setContentsMargins(20, 16, 20, 24);
        auto* host = new QWidget(page);
        host->setMaximumWidth(kFormWidth);
        // With stretches of 1, 100 and 1 the column gets nearly the whole width until it reaches
        // kFormWidth. After that the two outer stretches share what is left and keep it centred.
        centre->addStretch(1);
        centre->addWidget(host, 100);
        centre->addStretch(1);
        auto* column = new QVBoxLayout(host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);

        column->addWidget(new BookBadge(host));
        column->addWidget(wrappedLabel(
            QStringLiteral("Your trading journal"),
            [](const OvColors& c) { return ov(c.text, 24, 700, 1.25); }, host));
        column->addWidget(wrappedLabel(
            QStringLiteral("Every closed trade is imported automatically. Add your setup, "
                           "mistakes and emotions, and see what actually makes you money. One "
                           "OrvaneTrader account keeps one journal across every broker."),
            [](const OvColors& c) { return text::labelParagraph(c.text2); }, host));
        column->addSpacing(4);

        m_mode = new Segmented(
            {QStringLiteral("Sign in"), QStringLiteral("Create account")}, m_creating ? 1 : 0,
            [this](int i) { setMode(i == 1); }, host);
        m_mode->setObjectName(QStringLiteral("journalAuthMode"));
        column->addWidget(m_mode);

        // Both name fields sit in one widget, so setMode() can take the row out of the column with
        // a single call.
        m_names = new QWidget(host);
        auto* names = new QHBoxLayout(m_names);
        names->setContentsMargins(0, 0, 0, 0);
        names->setSpacing(10);
        m_first = field(QStringLiteral("journalFirstName"), QStringLiteral("First name"));
        m_last = field(QStringLiteral("journalLastName"), QStringLiteral("Last name"));
        names->addWidget(ovInput(m_first, {QStringLiteral("First name"), {}, nullptr, nullptr}));
        names->addWidget(ovInput(m_last, {QStringLiteral("Last name"), {}, nullptr, nullptr}));
        column->addWidget(m_names);

        m_email = field(QStringLiteral("journalEmail"), QStringLiteral("Email"));
        // Added to the hints that field() has set. Assigning the flag alone would bring back
        // predictive text and automatic capitals.
        m_email->setInputMethodHints(m_email->inputMethodHints() | Qt::ImhEmailCharactersOnly);
        column->addWidget(ovInput(m_email, {QStringLiteral("Email"), {}, nullptr, nullptr}));

        m_password = field(QStringLiteral("journalPassword"), QStringLiteral("Password"));
        m_eye = new OvIconButton(OvIcon::eye, QString(), [this] { setHidden(!m_hidden); });
        m_eye->setObjectName(QStringLiteral("journalEye"));
        m_eye->setFixedSize(24, 24);
        m_password->setMinimumHeight(24);
        column->addWidget(ovInput(m_password, {QString(), {}, nullptr, m_eye}));

        m_error = wrappedLabel(
            QString(), [](const OvColors& c) { return text::calloutParagraph(c.down); }, host);
        m_error->setObjectName(QStringLiteral("journalAuthError"));
        m_error->hide();
        column->addWidget(m_error);

        m_button = new OvButton(
            QString(), [this] { submit(); }, BtnKind::primary, host);
        m_button->setObjectName(QStringLiteral("journalAuthSubmit"));
        m_button->setButtonHeight(48);
        column->addWidget(m_button);

        auto* note = wrappedLabel(
            QStringLiteral("The trading account you are signed in to is linked automatically, "
                           "so its trades appear straight away."),
            [](const OvColors& c) { return text::bodyParagraph(c.text2); }, host);
        note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(note);
        column->addStretch(1);
        scroll->setWidget(page);

        // Return reaches submit() without passing through the button, so the button's busy look
        // does not hold it back. The m_busy check in submit() does.
        for (QLineEdit* f : {m_first, m_last, m_email, m_password})
            connect(f, &QLineEdit::returnPressed, this, [this] { submit(); });
        // These two calls have to come last. Between them they use the password field, the eye,
        // the mode switch, the name row, the error label and the button, which are null until
        // created above. setMode() also gives the button its first label, as it was built with an
        // empty one.
        setHidden(true);
        setMode(true);
    }

private:
    static QLineEdit* field(const QString& name, const QString& accessible) {
        auto* f = new QLineEdit;
        f->setObjectName(name);
        f->setAccessibleName(accessible);
        // Names, addresses and passwords must reach the form as typed, so the input method is
        // asked not to predict words or capitalise.
        f->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        return f;
    }

    // Switches between the two uses of the form and leaves the typed text alone, so an email
    // entered in one mode is still there in the other. The error is cleared because it belonged to
    // the mode being left.
    void setMode(bool creating) {
        m_creating = creating;
        m_mode->setIndex(creating ? 1 : 0);
        m_names->setVisible(creating);
        m_password->setPlaceholderText(creating ? QStringLiteral("Password (8+ characters)")
                                                : QStringLiteral("Password"));
        setError(std::nullopt);
        updateButton();
    }

    // Within this class the name hides QWidget::setHidden(). It masks or reveals the password text
    // and does not change whether the form is visible.
    void setHidden(bool hidden) {
        m_hidden = hidden;
        hidePassword(m_password, m_eye, hidden);
    }

    // Without a value the label is hidden as well as emptied, so it takes no room in the column.
    void setError(const std::optional<QString>& error) {
        m_error->setText(error.value_or(QString()));
        m_error->setVisible(error.has_value());
    }

    // Busy wins over the mode: switching the mode while a request is running keeps the waiting
    // text, and the right label comes back when submit() calls this again.
    void updateButton() {
        m_button->setBusy(m_busy);
        m_button->setLabel(m_busy       ? QStringLiteral("Please wait…")
                           : m_creating ? QStringLiteral("Create account")
                                        : QStringLiteral("Sign in"));
    }

    // A QCoro task starts running at once and goes on when the returned object is dropped, so the
    // handlers can call this and ignore the result. All up to the first co_await runs inside the
    // tap itself.
    QCoro::Task<> submit() {
        if (m_busy) co_return;
        const bool creating = m_creating;
        // Not trimmed, unlike the email below, because spaces at either end can be part of a
        // password.
        const QString password = m_password->text();  // as typed
        // A problem found here ends the call before m_busy is set, so the form stays usable and no
        // request is sent.
        if (auto problem =
                authProblem(creating, m_first->text(), m_last->text(), m_email->text(), password)) {
            setError(problem);
            co_return;
        }
        // Set before the first co_await. A second tap or Return during the wait then finds it true
        // and leaves, which prevents a double registration.
        m_busy = true;
        setError(std::nullopt);
        updateButton();
        // The form can be destroyed during the wait. What is needed afterwards is therefore kept
        // in locals: self tells whether the form still exists, scope is used without reading a
        // member, and repo keeps the repository alive.
        QPointer<JournalAuth> self(this);
        Scope* scope = &m_scope;
        const std::shared_ptr<Repo> repo = scope->read(repoProvider);
        std::exception_ptr failure;
        try {
            // The fields are read before the coroutine suspends, so edits made during the wait do
            // not change what is sent.
            if (creating) {
                QCoro::Task<Json> sending = repo->journalRegister(
                    registerBody(m_first->text(), m_last->text(), m_email->text(), password));
                co_await std::move(sending);
            } else {
                QCoro::Task<Json> sending = repo->journalLogin(m_email->text().trimmed(), password);
                co_await std::move(sending);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before the check of self on purpose of order: the account is signed in even if the
        // form has gone, and the profile must still be read again. For that reason it uses the
        // local scope and not m_scope.
        if (!failure) {
            journalHapticLight();
            scope->invalidate(journalMeProvider);
        }
        // Everything below touches members, which would be dangling if the form had been
        // destroyed.
        if (!self) co_return;
        if (failure) setError(errorText(failure));
        m_busy = false;
        updateButton();
    }

    // Not owned. It has to outlive the form and also a request still running after the form has
    // gone.
    Scope& m_scope;
    bool m_creating = true;
    bool m_busy = false;
    bool m_hidden = true;
    Segmented* m_mode = nullptr;
    QWidget* m_names = nullptr;
    QLineEdit* m_first = nullptr;
    QLineEdit* m_last = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    OvIconButton* m_eye = nullptr;
    OvLabel* m_error = nullptr;
    OvButton* m_button = nullptr;
};

// ---- the profile sheet

class AccountLine : public QWidget {
public:
    AccountLine(const QString& title, const QString& subtitle, std::function<void()> onUnlink,
                QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("journalLinkedAccount"));
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new OvLabel(
            title, [](const OvColors& c) { return text::rowStrong(c.text); }, this));
        texts->addWidget(new OvLabel(
            subtitle, [](const OvColors& c) { return text::note(c.text2); }, this));
        // The stretch gives the texts the spare width and pushes the Unlink button to the right
        // edge.
        row->addLayout(texts, 1);
        auto* unlink = new ColourTextButton(
            QStringLiteral("Unlink"), [](const OvColors& c) { return c.down; }, std::move(onUnlink),
            this);
        unlink->setObjectName(QStringLiteral("journalUnlink"));
        row->addWidget(unlink);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A separator in the bottom pixel row, drawn for the last account too.
        p.fillRect(QRect(0, height() - 1, width(), 1), OvContext::colors().hairline);
    }
};

// Shows the profile held by journalMeProvider. The actions do not edit widgets: they send a
// request and, on success, invalidate the provider, whose listener then rebuilds the whole body.
class ProfileSheet : public QWidget {
public:
    ProfileSheet(Scope& scope, SheetRef<bool> sheet) : m_scope(scope), m_sheet(std::move(sheet)) {
        setObjectName(QStringLiteral("journalProfile"));
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        m_me = m_scope.listen(journalMeProvider, [this](const Async<JournalDoc>&) { rebuild(); });
        // Builds the first body from whatever the provider holds now, which may be nothing yet.
        rebuild();
    }

private:
    void rebuild() {
        // The old body is hidden at once so that it does not show beside the new one. Its deletion
        // waits for the event loop, because a rebuild can follow from a button inside that same
        // body.
        if (m_body) {
            m_body->hide();
            m_body->deleteLater();
        }
        m_body = new QWidget(this);
        layout()->addWidget(m_body);
        // The local copy keeps the document alive while the pointers below refer into it.
        const JournalDoc doc = vo(m_scope.read(journalMeProvider)).value_or(nullptr);
        // With no profile to show, an empty body of fixed height keeps the sheet from collapsing.
        if (!doc) {
            m_body->setFixedHeight(120);
            return;
        }
        const Json* profile = doc.get();
        const SheetScaffold frame = sheetScaffold(m_body, QStringLiteral("OrvaneTrader account"));
        QVBoxLayout* inner = frame.addBody(4, 4);
        const Json* user = member(profile, "user");
        const QString name = textOf(member(user, "first_name")).value_or(QString()) +
                             QLatin1Char(' ') +
                             textOf(member(user, "last_name")).value_or(QString());
        auto* nameLabel = new OvLabel(
            name, [](const OvColors& c) { return text::titleStrong(c.text); }, m_body);
        nameLabel->setObjectName(QStringLiteral("journalUserName"));
        inner->addWidget(nameLabel);
        auto* mail = new OvLabel(
            textOf(member(user, "email")).value_or(QString()),
            [](const OvColors& c) { return text::callout(c.text2); }, m_body);
        mail->setObjectName(QStringLiteral("journalUserEmail"));
        inner->addWidget(mail);
        inner->addSpacing(14);
        inner->addWidget(new SectionLabel(QStringLiteral("LINKED TRADING ACCOUNTS"), m_body));
        // If the list is missing or is not an array, the heading stands alone. Entries that are
        // not objects are skipped.
        if (const Json* accounts = member(profile, "accounts"); accounts && accounts->is_array()) {
            for (const Json& a : *accounts) {
                if (!a.is_object()) continue;
                const QString title =
                    QStringLiteral("#") + textOf(member(&a, "login")).value_or(QString()) +
                    QStringLiteral(" · ") + textOf(member(&a, "broker")).value_or(QString());
                QString subtitle = textOf(member(&a, "server")).value_or(QString());
                const Json* demo = member(&a, "is_demo");
                // The type is tested first because get<bool>() throws on any other JSON type. A
                // missing flag or a text such as "true" counts as not demo.
                if (demo && demo->is_boolean() && demo->get<bool>())
                    subtitle += QStringLiteral(" · Demo");
                const qint64 id = wholeOf(member(&a, "id")).value_or(0);
                // The handler copies the id and does not refer to the JSON entry, which may have
                // been replaced by the time of the tap.
                inner->addWidget(new AccountLine(
                    title, subtitle, [this, id] { unlink(id); }, m_body));
            }
        }
        inner->addSpacing(12);
        const Json* current = member(profile, "current_account");
        const Json* linked = member(current, "linked");
        const Json* readOnly = member(current, "read_only");
        // The button appears when there is a current account and neither flag is a true boolean. A
        // missing flag counts as false: an account with just a login gets the button, while one
        // with read_only set to true does not.
        if (current && current->is_object() &&
            !(linked && linked->is_boolean() && linked->get<bool>()) &&
            !(readOnly && readOnly->is_boolean() && readOnly->get<bool>())) {
            auto* link = new OvButton(
                QStringLiteral("Link #") + textOf(member(current, "login")).value_or(QString()),
                [this] { this->link(); }, BtnKind::ghost, m_body);
            link->setObjectName(QStringLiteral("journalLinkCurrent"));
            link->setButtonHeight(44);
            inner->addWidget(link);
            inner->addSpacing(8);
        }
        auto* signOut = new OvButton(
            QStringLiteral("Sign out of the journal"), [this] { this->signOut(); }, BtnKind::ghost,
            m_body);
        signOut->setObjectName(QStringLiteral("journalSignOut"));
        signOut->setButtonHeight(44);
        inner->addWidget(signOut);
    }

    // Failures of the sheet's actions leave everything as it was, without a message.
    QCoro::Task<> unlink(qint64 id) {
        // Not a coroutine itself. It starts the request and passes the task to changeLinks(), so
        // nothing after the wait reads the sheet.
        const std::shared_ptr<Repo> repo = m_scope.read(repoProvider);
        return changeLinks(&m_scope, repo->journalUnlink(id));
    }
    QCoro::Task<> link() {
        const std::shared_ptr<Repo> repo = m_scope.read(repoProvider);
        return changeLinks(&m_scope, repo->journalLink());
    }
    // Static and given the scope by pointer, so it can finish after the sheet has been closed. The
    // template accepts whichever result type the request has, as the result is not used.
    template <typename T>
    static QCoro::Task<> changeLinks(Scope* scope, QCoro::Task<T> sending) {
        try {
            co_await std::move(sending);
        } catch (...) {
            co_return;
        }
        // Linking changes more than the profile, so the rest of the journal is refreshed too. A
        // failed request returns above and reaches neither call.
        scope->invalidate(journalMeProvider);
        refreshJournal(*scope);
    }

    QCoro::Task<> signOut() {
        // Copied before the wait, so that nothing below depends on the sheet widget still
        // existing.
        Scope* scope = &m_scope;
        const SheetRef<bool> sheet = m_sheet;
        const std::shared_ptr<Repo> repo = scope->read(repoProvider);
        try {
            QCoro::Task<> sending = repo->journalLogout();
            co_await std::move(sending);
        } catch (...) {
            co_return;
        }
        scope->invalidate(journalMeProvider);
        // The user may have closed the sheet during the request. The profile is invalidated in
        // either case.
        if (sheet.isOpen()) sheet.close(true);
    }

    Scope& m_scope;
    SheetRef<bool> m_sheet;
    Subscription m_me;
    // Becomes null by itself when the body is deleted, so the test in rebuild() also holds on the
    // first run.
    QPointer<QWidget> m_body;
};

}  // namespace

// Returned without a parent, so the caller has to place it in a layout or give it one.
QWidget* makeJournalAuth(Scope& scope) {
    return new JournalAuth(scope);
}

void showJournalProfile(QWidget* context, Scope& scope) {
    // The builder holds the scope by reference, and so does the sheet it creates. The scope must
    // outlive both.
    const SheetBuilder<bool> builder = [&scope](const SheetRef<bool>& sheet) -> QWidget* {
        return new ProfileSheet(scope, sheet);
    };
    showOvSheet<bool>(context, builder);
}

}  // namespace ov
