/*
 * Picks which full-window page the user sees and swaps pages as the session or the window width
 * changes. A session change or a width crossing the breakpoint leads to choosePage, which reads
 * the provider afresh, maps it through pageFor and builds a new page through makePage when the one
 * on screen no longer fits. The page last built is remembered apart from the current state, so a
 * change that needs no new page leaves the widgets alone.
 */
#include "ui/shell/appshell.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/lifecycle.h"
#include "state/live.h"
#include "ui/auth/serversearchscreen.h"
#include "ui/common/brandpicture.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovlabel.h"
#include "ui/common/screentext.h"
#include "ui/common/spinner.h"
#include "ui/common/textroles.h"
#include "ui/shell/breakpoint.h"
#include "ui/shell/desktopauth.h"
#include "ui/shell/terminal.h"
#include "ui/shell/windowsetup.h"

namespace ov {

namespace {

// Leaves the column open at the bottom: the caller adds its own widgets and then a stretch of 1,
// which balances the one here and centres them vertically.
QVBoxLayout* centredColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    return column;
}

}  // namespace

Splash::Splash(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* column = centredColumn(this);
    column->addWidget(new BrandPicture(kBrandMark, QSize(56, 56)), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(new Spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

DesktopSplash::DesktopSplash(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* column = centredColumn(this);
    column->addWidget(new BrandPicture(kBrandMark, QSize(72, 72)), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    auto* name =
        new OvLabel(kProductName, [](const OvColors& c) { return text::figureBold(c.text); });
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    auto* connecting = new OvLabel(QStringLiteral("Connecting…"), [](const OvColors& c) {
        QColor dim = c.text;
        dim.setAlphaF(0.6f);
        return text::body(dim);
    });
    connecting->setAlignment(Qt::AlignHCenter);
    column->addWidget(connecting, 0, Qt::AlignHCenter);
    column->addSpacing(22);
    column->addWidget(new Spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

Unreachable::Unreachable(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), m_body(new ErrorRetry(message, std::move(onRetry))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body);
}

AppShell::AppShell(Scope& scope, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_life(new AppLifecycle(this)) {
    setObjectName(QStringLiteral("AppShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_follow = followLifecycle(m_scope, *m_life);
    m_session = m_scope.listen(sessionProvider,
                               [this](const Async<std::optional<Session>>&) { choosePage(); });
    choosePage();
}

AppShell::~AppShell() {
    // m_life is a child and is deleted later, by the QWidget destructor, so the connection is cut
    // here while both ends still exist.
    QObject::disconnect(m_follow);
}

AppShell::Page AppShell::pageFor(const Async<std::optional<Session>>& state) {
    if (state.isLoading() && !state.isRefreshing()) return Page::loading;
    if (state.hasError()) return Page::failed;
    // With neither an error nor a value the page stays on loading, so value() below is reached
    // only when there is one to read.
    if (!state.hasValue()) return Page::loading;
    // The value is itself an optional: an empty one is a successful answer meaning nobody is
    // signed in.
    return state.value() ? Page::signedIn : Page::signedOut;
}

void AppShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWidget* top = window()) {
        // The native window may not exist yet when the constructor runs, so watching it waits for
        // the show.
        if (QWindow* handle = top->windowHandle()) m_life->watch(handle);
    }
}

void AppShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Going from 1000 to 1200 does nothing, while 980 to 979 flips the layout and may need another
    // page.
    if (isDesktopLayout(event->size().width()) != m_wide) choosePage();
}

QWidget* AppShell::makePage(Page page, bool wide) {
    switch (page) {
        case Page::loading:
            if (wide) return new DesktopSplash;
            return new Splash;
        case Page::failed: {
            auto* failed =
                new Unreachable(QString(), [this] { m_scope.invalidate(sessionProvider); });
            // The message is left empty above because choosePage fills it through this pointer,
            // which clears itself once the page is deleted.
            m_error = failed->body();
            return failed;
        }
        case Page::signedOut:
            if (wide) return new DesktopAuth;
            return new ServerSearchScreen(true);
        case Page::signedIn:
            return new Terminal(m_scope);
    }
    return new QWidget;
}

void AppShell::choosePage() {
    const Async<std::optional<Session>> state = m_scope.read(sessionProvider);
    m_page = pageFor(state);
    m_wide = isDesktopLayout(width());
    // The failed and signed-in pages choose their own form by the width.
    const bool formMatters = m_page == Page::loading || m_page == Page::signedOut;
    // m_shown starts empty and equals no page, so the first call builds one.
    const bool same = m_shown == m_page && (!formMatters || m_shownWide == m_wide);
    if (!same) {
        QWidget* next = makePage(m_page, m_wide);
        layout()->addWidget(next);
        if (m_current) {
            m_current->hide();
            // The retry callback belongs to the page being replaced, so deletion waits for the
            // event loop instead of happening under a running handler.
            m_current->deleteLater();
        }
        m_current = next;
        m_shown = m_page;
        m_shownWide = m_wide;
        next->show();
    }
    // Kept outside the block above so that a second, different failure updates the page already
    // showing.
    if (m_page == Page::failed && m_error) m_error->setMessage(errorText(state.error()));
}

}  // namespace ov
