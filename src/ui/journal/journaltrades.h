#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QStyledItemDelegate>

#include "state/journal/journal.h"

namespace ov {

// The closed trades of a period, one row each; rows are painted only as they scroll into view.
class JournalTradesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setTrades(JournalTrades trades);
    // Price digits by symbol; rows whose digits change are repainted.
    void setDigits(QHash<QString, int> digits);
    int digitsOf(const QString& symbol) const { return m_digits.value(symbol, 5); }
    const JournalTrade* trade(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    JournalTrades m_trades;
    QHash<QString, int> m_digits;
};

// Paints a trade row: side, symbol, lots, R and net; the entry's pills and stars, "Tap to
// journal" and the close time.
class JournalTradeDelegate : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 68;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace ov
