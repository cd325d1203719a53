/*
 * Fills the account sheet from the reactive account state. The body widget owns a spinner and an
 * account strip, subscribes to meProvider and passes each state to follow(), which shows one of
 * the two. showAccountSheet() finds the scope and hands the sheet a builder that creates the body.
 */
#include "ui/chart/accountsheet.h"

#include <QVBoxLayout>

#include "state/live.h"
#include "ui/common/accountstrip.h"
#include "ui/common/ovsheet.h"
#include "ui/common/scopeof.h"
#include "ui/common/sheetheader.h"
#include "ui/common/spinner.h"

namespace ov {

namespace {

// No leverage, positions or lots: the compact form shows none of them.
StripData sheetData(const Me& me) {
    StripData d = stripDataFrom(me, {});
    d.leverage.reset();
    return d;
}

}  // namespace

AccountSheetBody::AccountSheetBody(Scope& scope, QWidget* parent)
    : QWidget(parent)
    , m_spinner(new Spinner(this, 24, 2.5))
    , m_strip(new AccountStrip(nullptr, false, this)) {
    setObjectName(QStringLiteral("AccountSheet"));
    const SheetScaffold frame = sheetScaffold(this, QStringLiteral("Account"));
    QVBoxLayout* body = frame.addBody(4);
    body->addWidget(m_spinner, 0, Qt::AlignHCenter);
    body->addWidget(m_strip);
    // The read below shows the state already there; the subscription brings later ones. As a
    // member, m_sub is destroyed before the QWidget base deletes the children that follow() uses.
    m_sub = scope.listen(meProvider, [this](const Async<Me>& me) { follow(me); });
    follow(scope.read(meProvider));
}

void AccountSheetBody::follow(const Async<Me>& state) {
    const std::optional<Me> me = vo(state);
    m_spinner->setVisible(!me);
    m_strip->setVisible(me.has_value());
    // Without a value the strip keeps its last data while hidden.
    if (me) m_strip->setData(sheetData(*me), int(me->marginCall), int(me->stopOut));
}

void showAccountSheet(QWidget* context) {
    Scope* scope = findScope(context);
    if (!scope) return;
    const SheetBuilder<bool> builder = [scope](const SheetRef<bool>&) {
        return new AccountSheetBody(*scope);
    };
    showOvSheet<bool>(context, builder);
}

}  // namespace ov
