#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

#include <optional>

#include "data/account.h"
#include "data/quote.h"
#include "reactive/reactive.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace ov {

class OvButton;
class OvLabel;
class Segmented;
class StatePane;

// The instrument a new alert is for: the chart's when it is in the quotes, else the first
// quote; nothing without quotes.
std::optional<Quote> alertInstrument(const QList<Quote>& quotes, std::optional<qint64> chart);
// The typed price: trimmed, "," read as ".", a number above 0; nothing otherwise.
std::optional<double> alertPrice(const QString& text);

// The price alerts sheet's content.
class AlertsSheet : public QWidget {
public:
    explicit AlertsSheet(Scope& scope, QWidget* parent = nullptr);

    QLineEdit* priceField() const { return m_price; }
    Segmented* direction() const { return m_direction; }
    OvButton* addButton() const { return m_add; }
    QString errorShown() const;
    bool busy() const { return m_busy; }
    bool formShown() const;
    // The rows' texts ("EURUSD above 1.10000", with " FIRED" when fired), in order.
    QStringList rowTexts() const;
    // Deletes the alert of the row at once (the row's bin button).
    void deleteRow(int row);
    // Whether the row's alert is being deleted (a spinner in place of its bin).
    bool rowBusy(int row) const;
    void add();

private:
    void showAlerts();
    void showForm();
    void showBusyRows();
    QCoro::Task<> addAlert(qint64 instrumentId, bool above, double price);
    QCoro::Task<> deleteAlert(QString id);
    // A bin tapped, with the time of the click (none from the keyboard).
    void binTapped(const QString& id, std::optional<quint64> at);
    void setBusy(bool busy);
    void setError(const QString& text);

    Scope& m_scope;
    Subscription m_alertsSub;
    Subscription m_quotesSub;
    Subscription m_chartSub;
    bool m_above = true;
    bool m_busy = false;
    QString m_error;
    QList<PriceAlert> m_alerts;
    QStringList m_texts;
    // Alerts whose delete runs, and those deleted whose row waits for the list to load again.
    QSet<QString> m_deleting;
    QSet<QString> m_deleted;
    // The last bin clicked and when.
    struct BinTap {
        QString id;
        quint64 at = 0;
    };
    std::optional<BinTap> m_lastBinTap;

    StatePane* m_area;
    OvLabel* m_failure;
    OvLabel* m_none;
    QScrollArea* m_scroll;
    QWidget* m_rowsBox;
    QVBoxLayout* m_rows;
    QWidget* m_form;
    OvLabel* m_target;
    Segmented* m_direction;
    QLineEdit* m_price;
    OvLabel* m_errorLabel;
    OvButton* m_add;
};

// Opens the price alerts in the window's bottom sheet over `context` and returns at once.
void showAlertsSheet(QWidget* context);

}  // namespace ov
