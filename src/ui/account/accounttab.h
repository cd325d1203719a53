#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

#include "core/theme/ovcolors.h"
#include "data/account.h"
#include "reactive/reactive.h"
#include "ui/common/ovicon.h"
#include "ui/common/ovtappable.h"

namespace ov {

class OvButton;
class OvSwitch;
class Scope;
struct Session;

// What the hero card says about an account.
struct HeroText {
    QString name;      // the trader's name, or "Account #" and the login
    QString initial;   // the avatar's letter
    QString pill;      // "DEMO" or "LIVE"
    QString subtitle;  // broker and server joined by " · "; empty when neither is known
    QString balanceCaption;
    QString balance;
    QString equity;    // "Equity " and the amount
    QString floating;  // signed

    bool operator==(const HeroText&) const = default;
};
HeroText heroText(const Me& me, bool demo);

// The account details sheet's lines, label and value, in order.
QList<std::pair<QString, QString>> accountDetails(const Me& me);

// A row of a settings card: icon, label, an optional value at the right and a chevron, or, with
// a colour of its own, everything in that colour and no chevron. A hairline below unless last.
class NavRow : public OvTappable {
    Q_OBJECT
public:
    NavRow(OvIcon icon, const QString& label, std::function<void()> onTap,
           QWidget* parent = nullptr);

    void setValue(const QString& value);
    const QString& value() const { return m_value; }
    // A colour of its own (the sign-out row's down colour); an invalid colour removes it.
    void setColourRole(std::function<QColor(const OvColors&)> colour);
    void setLast(bool last);
    bool isLast() const { return m_last; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OvIcon m_icon;
    QString m_value;
    std::function<QColor(const OvColors&)> m_colour;
    bool m_last = false;
};

// The hero card: avatar, name with its pill, broker and server, the balance and the equity
// with the floating result. The whole card is one button.
class AccountHero : public OvTappable {
    Q_OBJECT
public:
    explicit AccountHero(QWidget* parent = nullptr);

    void setAccount(const Me& me, bool demo);
    const HeroText& texts() const { return m_text; }
    const Me& account() const { return m_me; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Me m_me;
    HeroText m_text;
};

// The account and settings page: the Settings tab of the narrow terminal and the Account pane
// of the wide one. Follows the session, the account figures and the preferences.
class AccountTab : public QWidget {
    Q_OBJECT
public:
    explicit AccountTab(Scope& scope, QWidget* parent = nullptr);
    ~AccountTab() override;

    AccountHero* hero() const { return m_hero; }
    // The row with this label, or nullptr.
    NavRow* row(const QString& label) const;
    OvSwitch* buyLeftSwitch() const { return m_buyLeft; }
    OvButton* detailsButton() const { return m_details; }
    QWidget* demoInvite() const { return m_invite; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void build();
    void update();
    NavRow* addRow(QList<NavRow*>& card, OvIcon icon, const QString& label,
                   std::function<void()> onTap);
    QCoro::Task<> openTheme();
    QCoro::Task<> signOut();

    Scope* m_scope;
    Subscription m_sessionSub;
    Subscription m_meSub;
    Subscription m_prefsSub;

    AccountHero* m_hero = nullptr;
    QWidget* m_invite = nullptr;
    OvButton* m_details = nullptr;
    OvSwitch* m_buyLeft = nullptr;
    QList<NavRow*> m_rows;
    NavRow* m_password = nullptr;
    std::optional<Me> m_me;  // the figures of the last update
};

// The account details sheet over context's window, for these figures. Returns at once.
void showAccountDetails(QWidget* context, const Me& me);

}  // namespace ov
