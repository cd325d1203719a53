/*
 * Builds the sign-in form in code and runs the sign-in as a coroutine. The constructor stacks the
 * server card, the two inputs, a hidden error line and the button in the column that buildAuthPage
 * returns, then wires the Return key. signIn() checks the fields, marks the form busy, awaits the
 * session notifier and then either shows the failure and unlocks the form or goes back through the
 * navigator. m_busy keeps two attempts from overlapping, and both the field check and a failed
 * attempt report through setError().
 */
#include "ui/auth/signinscreen.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

#include "state/live.h"
#include "state/session.h"
#include "ui/common/authpage.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/textroles.h"

namespace ov {

SignInScreen::SignInScreen(ServerInfo server, QWidget* parent)
    : QWidget(parent), m_server(std::move(server)) {
    setObjectName(QStringLiteral("signIn"));
    QVBoxLayout* column = buildAuthPage(this, [this] { leave(); });
    QWidget* host = column->parentWidget();

    column->addWidget(wrappedLabel(
        QStringLiteral("Sign in"), [](const OvColors& c) { return text::displayBoldTight(c.text); },
        host));
    column->addSpacing(16);

    auto* serverBox = new QWidget;
    auto* serverRow = new QHBoxLayout(serverBox);
    serverRow->setContentsMargins(0, 0, 0, 0);
    serverRow->setSpacing(8);
    serverRow->addLayout(serverLines(m_server, QStringLiteral("signInServer"),
                                     QStringLiteral("signInBroker"), serverBox),
                         1);
    // Does the same as the page's back action: m_server is const, so another server needs another
    // page rather than an edit here.
    auto* change = new OvTextButton(
        QStringLiteral("Change"), [this] { leave(); }, serverBox);
    change->setObjectName(QStringLiteral("signInChange"));
    serverRow->addWidget(change);
    column->addWidget(new OvCard(serverBox, QMargins(16, 12, 6, 12), {}, host));
    column->addSpacing(20);

    m_login = new QLineEdit;
    m_login->setObjectName(QStringLiteral("signInLogin"));
    m_login->setAccessibleName(QStringLiteral("Account number"));
    m_login->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    m_login->setMinimumHeight(24);  // as tall as the password field with its eye button
    OvInputOptions loginOptions;
    loginOptions.label = QStringLiteral("Account number");
    column->addWidget(ovInput(m_login, loginOptions));
    column->addSpacing(12);

    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("signInPassword"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    m_eye = new OvIconButton(OvIcon::eye, QString(), [this] { setPasswordHidden(!m_hidden); });
    m_eye->setObjectName(QStringLiteral("signInEye"));
    m_eye->setFixedSize(24, 24);
    OvInputOptions passwordOptions;
    passwordOptions.label = QStringLiteral("Password");
    passwordOptions.suffix = m_eye;
    m_password->setMinimumHeight(24);
    column->addWidget(ovInput(m_password, passwordOptions));
    // Runs once both the field and the eye exist, because hidePassword takes both. m_hidden
    // already starts as true; this call brings the two widgets into line with it.
    setPasswordHidden(true);

    m_error = wrappedLabel(
        QString(), [](const OvColors& c) { return text::calloutParagraph(c.down); }, host);
    m_error->setObjectName(QStringLiteral("signInError"));
    column->addSpacing(12);
    column->addWidget(m_error);
    // Hiding the label leaves the 12-pixel spacers above and below it in the column, so the button
    // keeps that distance from the password field.
    m_error->hide();

    column->addSpacing(12);
    m_button = new OvButton(
        QStringLiteral("Sign in"), [this] { signIn(); }, BtnKind::primary, host);
    m_button->setObjectName(QStringLiteral("signInButton"));
    m_button->setButtonHeight(48);
    column->addWidget(m_button);

    column->addSpacing(16);
    auto* note = wrappedLabel(
        QStringLiteral("An investor password signs you in read-only: you can see "
                       "positions but not trade."),
        [](const OvColors& c) { return text::bodyParagraph(c.text2); }, host);
    note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(note);

    connect(m_login, &QLineEdit::returnPressed, this,
            [this] { m_password->setFocus(Qt::TabFocusReason); });
    // Return goes straight to signIn(), which makes its own checks, so nothing is tested here.
    connect(m_password, &QLineEdit::returnPressed, this, [this] { signIn(); });
    setTabOrder(m_login, m_password);
    repaintOnThemeChange(this);
}

void SignInScreen::paintEvent(QPaintEvent*) {
    paintAuthBackground(this);
}

void SignInScreen::setPasswordHidden(bool hidden) {
    m_hidden = hidden;
    hidePassword(m_password, m_eye, hidden);
}

// Without a value the text is emptied and the line hidden; any value, even an empty string, makes
// the line visible.
void SignInScreen::setError(const std::optional<QString>& error) {
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

void SignInScreen::leave() {
    if (Navigator* nav = Navigator::of(this)) nav->popPage(this);
}

// The button and the Return key start this and drop the returned task, so nobody would receive an
// exception from it. A failed sign-in is therefore caught inside and turned into text on the form.
QCoro::Task<> SignInScreen::signIn() {
    // The guard belongs here and not just in the button, since Return in the password field calls
    // this too.
    if (m_busy) co_return;
    const QString login = m_login->text();
    const QString password = m_password->text();  // as typed: blanks count as a password
    // The account number is trimmed for this test alone and handed on as typed: three spaces count
    // as a missing number, but three spaces as a password go through.
    if (login.trimmed().isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Enter your account number and password."));
        co_return;
    }
    Scope* scope = findScope(this);
    // Leaves before m_busy is set, so the form stays usable.
    if (!scope) co_return;
    m_busy = true;
    m_button->setBusy(true);
    setError(std::nullopt);

    // The page can be deleted while the sign-in is awaited. This pointer lives in the coroutine's
    // frame and turns null then, so it has to be tested before any member is touched again.
    QPointer<SignInScreen> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> signingIn =
            scope->notifier(sessionProvider).signIn(m_server, login, password);
        co_await std::move(signingIn);
    } catch (...) {
        // Kept until after the block, so that the test of self comes first for success and failure
        // alike.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        setError(errorText(failure));
        m_busy = false;
        m_button->setBusy(false);
        co_return;
    }
    // Stays busy: the page is about to go.
    if (Scope* now = findScope(this)) now->notifier(tabProvider).set(0);
    // Comes after the tab change because both lookups start from this page, which popping may take
    // out of the window.
    if (Navigator* nav = Navigator::of(this)) nav->popToFirst();
}

}  // namespace ov
