#pragma once

// What the shell's widget tests share: a window with the app's scope and a navigator for the
// sign-in screens and the accounts list, and a signed-in terminal in a window of its own.

#include <QAbstractButton>
#include <QPointer>
#include <QRect>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "statefixture.h"
#include "ui/common/navigator.h"
#include "ui/common/ovlabel.h"
#include "ui/common/scopeof.h"
#include "widgettheme.h"

namespace ov::test {

// A window with the app's scope and a navigator whose first page (home) stands for the
// terminal, as the gate and the terminal give the screens.
struct NavHost {
    QWidget window;
    Navigator* nav = new Navigator;
    QWidget* home = new QWidget;

    NavHost(Scope& scope, QSize size) {
        setScope(&window, &scope);
        auto* box = new QVBoxLayout(&window);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(nav);
        nav->push(home);
        window.resize(size);
    }
    void show() {
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

// The texts of the labels under root (the painted labels have no meta-object of their own).
inline QStringList labelTexts(const QWidget* root) {
    QStringList texts;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* l = dynamic_cast<OvLabel*>(w)) texts << l->text();
    return texts;
}

// The buttons of this object name under root, and their texts.
inline QList<QAbstractButton*> buttonsNamed(const QWidget* root, const QString& name) {
    return root->findChildren<QAbstractButton*>(name);
}
inline QStringList buttonTexts(const QWidget* root, const QString& name) {
    QStringList texts;
    for (QAbstractButton* b : buttonsNamed(root, name)) texts << b->text();
    return texts;
}

// ---- the terminals

inline const QString kMe = t(QStringLiteral("/me"));
inline const QString kPositions = t(QStringLiteral("/positions"));
inline const QString kStatus = t(QStringLiteral("/status"));

inline Json meReply(bool demo = false) {
    return Json{{"login", "5012345"}, {"server", "Orvane-Live"}, {"broker_name", "Orvane Markets"},
                {"currency", "USD"},  {"balance", 1250000},      {"equity", 1268450},
                {"margin", 84000},    {"free_margin", 1184450},  {"leverage", 100},
                {"is_demo", demo}};
}

inline Json positionRow(const char* id, const char* symbol, const char* side, double lots,
                        double open, qint64 profit) {
    return Json{{"id", id},        {"symbol", symbol},   {"side", side},
                {"lots", lots},    {"open_price", open}, {"current_price", open * 1.001},
                {"profit", profit}};
}

// The first `count` of three open positions (1.6 lots together).
inline Json positionsReply(int count = 3) {
    const Json rows[] = {positionRow("p1", "EURUSD", "buy", 0.5, 1.08412, 12450),
                         positionRow("p2", "XAUUSD", "sell", 0.1, 2331.5, -3820),
                         positionRow("p3", "US500", "buy", 1.0, 5210.2, 9820)};
    Json list = Json::array();
    for (int i = 0; i < count && i < 3; ++i) list.push_back(rows[i]);
    return Json{{"positions", list}};
}

// A terminal of type T over a signed-in account, in a window of its own. The test class
// derives from it and calls start() in init() and stop() in cleanup().
template <typename T>
class TerminalFixture {
protected:
    StateFixture f;
    std::unique_ptr<QWidget> m_window;
    QPointer<T> m_terminal;

    void start() {
        useAppTheme(QStringLiteral("dark"));
        f.reset();
    }
    void stop() {
        m_window.reset();
        f.scope.reset();
    }

    // Signed in with scripted figures (a feed 420 ms old); periodic ticks paused so the tests
    // drive the holders.
    bool signInWith(bool demo, int positions) {
        f.server->on("GET", kMe).json(200, meReply(demo));
        f.server->on("GET", kPositions).json(200, positionsReply(positions));
        f.server->on("GET", kStatus).json(200, Json{{"feed_age_ms", 420}});
        return signInOnly();
    }
    // The same without scripting the figures.
    bool signInOnly() {
        return f.signedInPaused(account(QStringLiteral("Orvane-Live"), QStringLiteral("5012345")));
    }

    // A new window at `geometry` with the terminal filling it, once shown (and active too, for
    // the tests that need the keys).
    T& openAt(const QRect& geometry, bool active) {
        m_window = std::make_unique<QWidget>();
        setScope(m_window.get(), f.scope.get());
        m_terminal = new T(*f.scope, m_window.get());
        m_window->setGeometry(geometry);
        m_terminal->setGeometry(0, 0, geometry.width(), geometry.height());
        m_window->show();
        if (active) {
            m_window->activateWindow();
            if (!QTest::qWaitForWindowActive(m_window.get())) qWarning("window not active");
        } else if (!QTest::qWaitForWindowExposed(m_window.get())) {
            qWarning("window not shown");
        }
        return *m_terminal;
    }

    void resizeTo(int width) {
        m_window->resize(width, m_window->height());
        m_terminal->resize(width, m_window->height());
        QCoreApplication::processEvents();
    }
};

}  // namespace ov::test
