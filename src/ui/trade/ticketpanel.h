#pragma once

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

#include "data/account.h"
#include "data/quote.h"
#include "ui/trade/ordersheet.h"

class QLineEdit;

namespace ov {

class OvLabel;
class OvTappable;
class Scope;
class SideButton;
class TradeBox;

// "Market", "Buy Limit", "Sell Limit", "Buy Stop", "Sell Stop".
QString orderKindLabel(OrderKind kind);
bool isBuyKind(OrderKind kind);
bool isLimitKind(OrderKind kind);

// One order for one instrument: at market or pending, with a volume in whole hundredths of a
// lot and optional stop loss and take profit prices. One request at a time.
class TicketPanel : public QWidget {
public:
    TicketPanel(Scope& scope, const Quote& quote, bool readOnly, OrderKind kind,
                std::function<void()> onDone, QWidget* parent = nullptr);

    // The live quote: the buttons' prices and the rules follow it.
    void setQuote(const Quote& quote);
    void setReadOnly(bool readOnly);

    OrderKind kind() const { return m_kind; }
    int lotsC() const { return m_lotsC; }
    bool levelsOn() const { return m_levelsOn; }
    bool sending() const { return m_sending; }
    QLineEdit* priceField() const { return m_price; }
    QLineEdit* slField() const { return m_sl; }
    QLineEdit* tpField() const { return m_tp; }
    OvTappable* buyButton() const;
    OvTappable* sellButton() const;
    OvTappable* placeButton() const;
    OvTappable* levelsToggle() const;
    OvTappable* lotsButton() const;
    OvTappable* kindButton() const;

    void setKind(OrderKind kind);
    void step(int direction);
    QCoro::Task<> editLots();
    QCoro::Task<> market(Side side);
    QCoro::Task<> pending();
    OvLabel* spreadChip() const { return m_spread; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<std::pair<std::optional<double>, std::optional<double>>> levels(Side side,
                                                                                  double ref);
    QCoro::Task<> send(std::function<QCoro::Task<>()> action, QString successText);
    void fail(const QString& text);
    QString summary(const QString& first, std::optional<double> sl, std::optional<double> tp) const;
    void openKindMenu();
    void refresh();
    // Centres the spread chip over the gap between the side buttons, as they are laid out now.
    void placeSpread();

    Scope& m_scope;
    Quote m_quote;
    bool m_readOnly;
    std::function<void()> m_onDone;
    int m_lotsC = 10;
    OrderKind m_kind = OrderKind::market;
    bool m_levelsOn = false;
    bool m_buyLeft = false;
    bool m_sending = false;
    QLineEdit* m_price = nullptr;
    QLineEdit* m_sl = nullptr;
    QLineEdit* m_tp = nullptr;
    QWidget* m_priceBox = nullptr;
    QWidget* m_levelsBox = nullptr;
    QWidget* m_sideRow = nullptr;
    TradeBox* m_kindBtn = nullptr;
    TradeBox* m_lotsBtn = nullptr;
    TradeBox* m_toggle = nullptr;
    SideButton* m_buy = nullptr;
    SideButton* m_sell = nullptr;
    SideButton* m_place = nullptr;
    OvLabel* m_spread = nullptr;
    OvLabel* m_priceLabel = nullptr;
};

}  // namespace ov
