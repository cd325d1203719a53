#pragma once

// A list whose rows are plain values painted by a delegate, no row a widget. New rows that keep
// every row in its place only repaint (one dataChanged over the rows); anything else resets the
// model, so the view keeps its scroll position and current row through a poll.

#include <QAbstractListModel>
#include <QList>

#include <utility>

namespace ov {

class PaintedRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // How often new rows reset the model and how often they only repainted (for tests).
    int resets() const { return m_resets; }
    int repaints() const { return m_repaints; }

protected:
    // Takes the new rows through `take`: a repaint when they keep their places, else a reset.
    template <typename Take>
    void replaceRows(bool samePlaces, Take&& take) {
        if (!samePlaces) {
            beginResetModel();
            std::forward<Take>(take)();
            endResetModel();
            ++m_resets;
            return;
        }
        std::forward<Take>(take)();
        ++m_repaints;
        if (const int n = rowCount(); n > 0) emit dataChanged(index(0), index(n - 1));
    }

private:
    int m_resets = 0;
    int m_repaints = 0;
};

// The rows held as a list; a row keeps its place when Row::samePlace says so.
template <typename Row>
class PaintedRows : public PaintedRowsModel {
public:
    using PaintedRowsModel::PaintedRowsModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    void show(QList<Row> rows) {
        bool same = rows.size() == m_rows.size();
        for (qsizetype i = 0; same && i < rows.size(); ++i) same = rows[i].samePlace(m_rows[i]);
        replaceRows(same, [&] { m_rows = std::move(rows); });
    }
    const Row& row(int i) const { return m_rows[i]; }
    const QList<Row>& rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

}  // namespace ov
