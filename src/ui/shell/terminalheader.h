#pragma once

#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

#include "core/theme/ovcolors.h"
#include "data/account.h"
#include "reactive/reactive.h"
#include "state/session.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovtappable.h"

namespace ov {

// The header's inputs.
struct HeaderInfo {
    QString initial, server, login;
    std::optional<QString> logoUrl;  // absolute URL (apiFileUrl already applied)
    bool demo = false, viewOnly = false;
    std::optional<qint64> feedAgeMs;
    bool operator==(const HeaderInfo&) const = default;
};

// How a terminal fills the header from its last values: the account figures first, the saved
// account of the session where the figures have nothing, the logo through apiFileUrl.
HeaderInfo headerInfo(const std::optional<Session>& session, const std::optional<Me>& me,
                      std::optional<qint64> feedAgeMs, const QUrl& serviceBase);

// The account pill, by precedence: view only, then demo, then live.
enum class AccountPill { viewOnly, demo, live };
AccountPill accountPill(bool demo, bool viewOnly);
QString accountPillText(AccountPill pill);

struct PillColours {
    QColor text, background, border;  // transparent where there is none
};
PillColours accountPillColours(AccountPill pill, const OvColors& c);

// The feed status by the age of the newest price: none is offline, up to 5000 ms live.
enum class FeedState { offline, live, delayed };
FeedState feedState(std::optional<qint64> ageMs);
QString feedWord(FeedState state);
QColor feedColour(FeedState state, const OvColors& c);

// The bell's tooltip and badge for n unseen alerts; no badge (empty) for 0.
QString bellTooltip(int unseen);
QString bellBadge(int unseen);

// The alerts bell: watches the unseen count by itself, so a change repaints only the bell. A
// press marks the alerts as seen and then runs the tap callback.
class AlertBell : public OvIconButton {
    Q_OBJECT
public:
    explicit AlertBell(Scope& scope, QWidget* parent = nullptr);

    int unseen() const { return m_unseen; }
    QString badgeText() const { return bellBadge(m_unseen); }
    // Where the badge is drawn; empty without a badge.
    QRectF badgeRect() const;

    QSize sizeHint() const override { return QSize(40, 40); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void tap() override;
    void paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) override;

private:
    void setUnseen(int n);

    Scope& m_scope;
    Subscription m_sub;
    int m_unseen = 0;
};

class AccountButton;
class AccountPillView;
class FeedStatusView;
class HeaderAvatar;

// The bar at the top of both terminals, 60 high: the broker's logo or letter, the account
// button (server and number), the account pill, the feed status and the alerts bell.
class TerminalHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;

    explicit TerminalHeader(Scope& scope, QWidget* parent = nullptr);

    void setInfo(const HeaderInfo& info);
    const HeaderInfo& info() const { return m_info; }

    QString pillText() const;
    QString feedText() const;
    // Whether the avatar shows a fetched logo (otherwise the letter).
    bool showsLogo() const;
    OvTappable* accountButton() const;
    AlertBell* bell() const { return m_bell; }
    // The avatar square, for pictures of it.
    QWidget* avatar() const;

    QSize sizeHint() const override;

signals:
    void switchAccount();
    void alertsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HeaderInfo m_info;
    HeaderAvatar* m_avatar;
    AccountButton* m_account;
    AccountPillView* m_pill;
    FeedStatusView* m_feed;
    AlertBell* m_bell;
};

}  // namespace ov
