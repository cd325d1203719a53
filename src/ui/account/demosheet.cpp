/*
 * Shows a sheet that opens a demo account from a chosen balance, a leverage and an optional name.
 * The choices write their index into members, and submit() turns these into values when the button
 * or the Enter key starts it. A success switches to the first tab and closes the sheet; a failure
 * stays on the sheet as text and allows another try. The sheet may vanish while the request runs,
 * so submit() keeps what it needs afterwards in locals.
 */
#include "ui/account/demosheet.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/apiexception.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/account/accountpages.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/scrollingsheet.h"
#include "ui/common/segmented.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// A caption over a choice: capitals, small, in the secondary text colour.
OvLabel* caption(const QString& text) {
    return sheetCaption(text.toUpper(), nullptr);
}

// The failure in the sheet's words: a service without demo opening answers 404.
QString demoFailureText(const std::exception_ptr& failure) {
    // Rethrowing is the way to learn the type behind an exception_ptr, which must not be null
    // here. A 404 returns the sheet's own text; another status, such as 500, or another exception
    // type leaves the handlers and gets the general errorText().
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        if (e.status() == 404) return kDemoNotEnabled;
    } catch (...) {
    }
    return errorText(failure);
}

}  // namespace

void showOpenDemoSheet(QWidget* context) {
    Scope* scope = findScope(context);
    if (!scope) return;
    const SheetBuilder<bool> builder = [scope](const SheetRef<bool>& sheet) {
        return new OpenDemoSheet(*scope, sheet);
    };
    showOvSheet<bool>(context, builder);
}

OpenDemoSheet::OpenDemoSheet(Scope& scope, SheetRef<bool> sheet, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_sheet(std::move(sheet)) {
    setObjectName(QStringLiteral("OpenDemoSheet"));
    QVBoxLayout* column =
        sheetScaffold(this, QStringLiteral("Open a demo account"), insetSheet(10)).column;
    auto* intro = new OvLabel(QStringLiteral("Practise with virtual money on the OrvaneTrader demo "
                                             "server. Prices are live; the money is not real."),
                              [](const OvColors& c) { return text::labelCompact(c.text2); });
    intro->setWordWrap(true);
    column->addWidget(intro);

    // A captioned choice whose taps select the segment and keep its index in `chosen`.
    const auto choice = [this, column](const QString& title, const QStringList& labels, int& chosen,
                                       const QString& name) {
        column->addSpacing(4);
        column->addWidget(caption(title));
        auto* seg = new Segmented(labels, chosen);
        seg->setObjectName(name);
        // `chosen` refers to the member passed in, not to a local, so writing to it after the
        // constructor has returned is valid for as long as the sheet lives.
        seg->setOnChanged([seg, &chosen](int i) {
            chosen = i;
            seg->setIndex(i);
        });
        column->addWidget(seg);
        return seg;
    };
    // The labels are matched to kDeposits by position alone, so a change to either must keep the
    // same order and length. The leverage labels are made from kLeverages itself and cannot drift.
    m_balanceChoice =
        choice(QStringLiteral("Starting balance (USD)"),
               {QStringLiteral("1,000"), QStringLiteral("10,000"), QStringLiteral("100,000")},
               m_balance, QStringLiteral("demoBalance"));
    QStringList leverages;
    for (int lev : kLeverages) leverages << QStringLiteral("1:") + QString::number(lev);
    m_leverageChoice =
        choice(QStringLiteral("Leverage"), leverages, m_leverage, QStringLiteral("demoLeverage"));

    column->addSpacing(4);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("demoName"));
    m_name->setMaxLength(64);
    column->addWidget(
        ovInput(m_name, {{}, QStringLiteral("Your name (optional)"), nullptr, nullptr}));
    connect(m_name, &QLineEdit::returnPressed, this, [this] { submit(); });

    m_errorLabel = new OvLabel(QString(), [](const OvColors& c) { return text::body(c.down); });
    m_errorLabel->setObjectName(QStringLiteral("demoError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
    m_open = new OvButton(QStringLiteral("Open demo account"), [this] { submit(); });
    m_open->setObjectName(QStringLiteral("openDemo"));
    column->addWidget(m_open);
}

QString OpenDemoSheet::errorShown() const {
    return m_error.value_or(QString());
}

// Callers drop the returned task, so nothing would receive an exception; failures of the request
// are therefore caught and shown here.
QCoro::Task<> OpenDemoSheet::submit() {
    // The Enter key reaches this without passing through the button, so the flag, not the button's
    // busy look, is what stops a second request.
    if (m_busy) co_return;
    m_busy = true;
    m_error.reset();
    m_errorLabel->hide();
    m_open->setBusy(true);
    // Everything used after the co_await is copied first, as the widget and its members may be
    // gone by then. The scope is reached through a plain pointer and must outlive the request.
    const QPointer<OpenDemoSheet> self(this);
    Scope* scope = &m_scope;
    const SheetRef<bool> sheet = m_sheet;
    const qint64 deposit = kDeposits[m_balance];
    const int leverage = kLeverages[m_leverage];
    const QString name = m_name->text();
    std::exception_ptr failure;
    try {
        co_await scope->notifier(sessionProvider).openDemo(deposit, leverage, name);
    } catch (...) {
        failure = std::current_exception();
    }
    // This path touches no member, so it completes even if the widget is gone. m_busy stays set,
    // so a sheet that is closing cannot submit again.
    if (!failure) {
        // The new account starts on the first tab.
        scope->notifier(tabProvider).set(0);
        sheet.close(true);
        co_return;
    }
    // With the widget gone or the sheet closed there is nowhere to show the failure. The check
    // must precede the first use of a member below.
    if (!self || !sheet.isOpen()) co_return;
    m_busy = false;
    m_open->setBusy(false);
    m_error = demoFailureText(failure);
    m_errorLabel->setText(*m_error);
    m_errorLabel->show();
}

}  // namespace ov
