#pragma once

// The history list as a model drawn by a delegate: day headers, deal rows and money rows.

#include <QListView>
#include <QStyledItemDelegate>

#include "core/theme/ovcolors.h"
#include "data/history.h"
#include "ui/common/paintedrows.h"
#include "ui/history/historylist.h"

namespace ov {

class HistoryModel : public PaintedRowsModel {
public:
    static constexpr int kDayHeight = 36;
    static constexpr int kDealHeight = 58;
    static constexpr int kMoneyHeight = 64;

    using PaintedRowsModel::PaintedRowsModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void show(HistoryPage page, HistoryList list);

    const HistoryPage& page() const { return m_page; }
    const HistoryList& list() const { return m_list; }
    const HistoryRow& row(int i) const { return m_list.rows[i]; }
    int rowHeight(int i) const;
    // The height of all rows together.
    int contentHeight() const { return m_height; }

private:
    HistoryPage m_page;
    HistoryList m_list;
    int m_height = 0;
};

void paintHistoryRow(QPainter& painter, const QRectF& rect, const HistoryModel& model, int row,
                     const OvColors& c);

class HistoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list at its full height inside the screen's scrolling content: it lays out every row
// but paints only those in view.
class HistoryListView : public QListView {
public:
    explicit HistoryListView(HistoryModel* model, QWidget* parent = nullptr);
    // Takes the model's full height.
    void fitHeight();
    QSize sizeHint() const override;
};

}  // namespace ov
