#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "data/quote.h"
#include "ui/chart/chartcontrols.h"

class QAbstractListModel;
class QLineEdit;
class QListView;

namespace ov {

// The timeframe button's pop-up: twelve fixed entries, the current one marked.
class TimeframeMenu : public QWidget {
public:
    static constexpr int kRow = 48;
    static constexpr int kWidth = 220;

    TimeframeMenu(const QString& current, std::function<void(QString)> onPick,
                  QWidget* parent = nullptr);
    QRect rowRect(int index) const;
    // Chooses an entry, as a tap on it does.
    void pick(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int rowAt(QPoint pos) const;

    QString m_current;
    std::function<void(QString)> m_onPick;
    int m_hover = -1;
};

// The symbol picker's sheet content: the header, the search field and the matching quotes.
class SymbolPicker : public QWidget {
public:
    SymbolPicker(QList<Quote> quotes, std::function<void(const Quote&)> onPick, int height,
                 QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QListView* list() const { return m_list; }
    int rowCount() const;
    QString symbolAt(int row) const;
    QRect rowRect(int row) const;  // in the list's viewport

private:
    std::function<void(const Quote&)> m_onPick;
    QLineEdit* m_field = nullptr;
    QListView* m_list = nullptr;
    QAbstractListModel* m_model = nullptr;
};

// The chart menu's sheet content: the header and three groups of rows.
class ChartMenuBody : public QWidget {
public:
    struct Row {
        OvIcon icon;
        QString label;
        QString value;
        bool chevron = true;
        std::function<void()> action;
    };
    struct Group {
        QString caption;
        std::vector<Row> rows;
    };

    ChartMenuBody(const QString& subtitle, const std::vector<Group>& groups,
                  std::function<void()> onClose, QWidget* parent = nullptr);
    // The value shown on the row with this label; empty for none.
    QString valueOf(const QString& label) const;
    QWidget* row(const QString& label) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ov
