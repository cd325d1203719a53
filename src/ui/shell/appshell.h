#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "reactive/reactive.h"
#include "state/session.h"

namespace ov {

class AppLifecycle;
class ErrorRetry;

// The home screen: fills the window from the session's state and the window width only, and
// tells the polling whether the window is in front.
class AppShell : public QWidget {
public:
    // Rows of the gate's table.
    enum class Page { loading, failed, signedOut, signedIn };

    explicit AppShell(Scope& scope, QWidget* parent = nullptr);
    ~AppShell() override;

    // The row a session state belongs to: a refresh keeps showing its earlier outcome, and a
    // failure counts before a value.
    static Page pageFor(const Async<std::optional<Session>>& state);

    Page page() const { return m_page; }
    bool wide() const { return m_wide; }
    QWidget* current() const { return m_current; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choosePage();
    QWidget* makePage(Page page, bool wide);

    Scope& m_scope;
    Subscription m_session;
    AppLifecycle* m_life;
    QMetaObject::Connection m_follow;
    QPointer<QWidget> m_current;
    QPointer<ErrorRetry> m_error;
    std::optional<Page> m_shown;
    Page m_page = Page::loading;
    bool m_wide = false;
    bool m_shownWide = false;
};

// The narrow loading page: the mark and a spinner.
class Splash : public QWidget {
public:
    explicit Splash(QWidget* parent = nullptr);
};

// The wide loading page: the mark, the name, "Connecting…" and a spinner.
class DesktopSplash : public QWidget {
public:
    explicit DesktopSplash(QWidget* parent = nullptr);
};

// The error page with its retry.
class Unreachable : public QWidget {
public:
    Unreachable(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);
    ErrorRetry* body() const { return m_body; }

private:
    ErrorRetry* m_body;
};

}  // namespace ov
