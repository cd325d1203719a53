#pragma once

#include <QPointer>
#include <QWidget>

#include "reactive/reactive.h"
#include "state/journal/journal.h"
#include "ui/common/ovtappable.h"

namespace ov {

class JournalHome;
class JournalIconButton;
class OvIconButton;
class StatePane;

// The card that opens the journal as a full page.
class JournalTile : public OvTappable {
    Q_OBJECT
public:
    explicit JournalTile(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open();
};

// The journal page: the journal account form without a journal session, else the journal
// home with its four tabs.
class JournalScreen : public QWidget {
    Q_OBJECT
public:
    explicit JournalScreen(Scope& scope, QWidget* parent = nullptr);

    // The home while a profile is shown, else nullptr.
    JournalHome* home() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Scope& m_scope;
    Subscription m_me;
    StatePane* m_body = nullptr;
    OvIconButton* m_back = nullptr;
    JournalIconButton* m_profile = nullptr;
    enum class Kind { none, spinner, failure, form, home } m_kind = Kind::none;
    QPointer<JournalHome> m_home;
};

// The journal home for a profile: the link banner, the tab choice, the period chips and the
// selected tab's view.
class JournalHome : public QWidget {
    Q_OBJECT
public:
    JournalHome(Scope& scope, JournalDoc profile, QWidget* parent = nullptr);

    void setProfile(JournalDoc profile);
    int tab() const { return m_tab; }
    int days() const { return m_days; }
    void setTab(int tab);
    void setDays(int days);
    QWidget* tabView() const { return m_view; }

private:
    void updateBanner();
    void showTab();
    QCoro::Task<> link();

    Scope& m_scope;
    JournalDoc m_profile;
    int m_tab = 0;
    int m_days = 30;
    QWidget* m_banner = nullptr;
    class OvLabel* m_bannerText = nullptr;
    class Segmented* m_tabs = nullptr;
    QWidget* m_chips = nullptr;
    QWidget* m_host = nullptr;
    QPointer<QWidget> m_view;
};

}  // namespace ov
