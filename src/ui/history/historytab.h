#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "reactive/reactive.h"
#include "state/history.h"

class QScrollArea;
class QHBoxLayout;

namespace ov {

class FiguresCard;
class HistoryListView;
class HistoryModel;
class Navigator;
class NetBlock;
class OvLabel;
class RangeDialog;
class Segmented;
class StatePane;

// The history screen: History tab and the right pane's History. The summary opens as a page
// over it, inside the tab.
class HistoryTab : public QWidget {
public:
    explicit HistoryTab(Scope& scope, QWidget* parent = nullptr);
    ~HistoryTab() override;

    HistoryModel* model() const { return m_model; }
    // The period chips' labels, in order, and the one selected.
    QStringList chipLabels() const;
    QString selectedChip() const;
    void tapChip(const QString& label);
    const QString& filter() const { return m_filter; }
    void setFilter(const QString& filter);
    // The range dialog while it is open.
    RangeDialog* rangeDialog() const;
    void openSummary();
    // Loads the page again (the pull-to-refresh gesture's action).
    void refresh();
    Navigator* navigator() const { return m_nav; }
    // The texts of the net block and whether the pinned copy of the figures shows.
    QString netText() const;
    QString tradesText() const;
    bool emptyShown() const;
    // Whether the spinner shows in place of the page, and the error view's text when it shows.
    bool spinnerShown() const;
    QString errorShown() const;
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void follow();
    void update();
    void rebuildChips(const Period& period);
    void pickRange();
    void placePinned();

    Scope* m_scope;
    Subscription m_historySub;
    Subscription m_periodSub;
    QString m_filter = QStringLiteral("all");
    // The period of the page on screen.
    std::optional<Period> m_pagePeriod;

    Navigator* m_nav;
    QWidget* m_main;
    QWidget* m_chipRow;
    QHBoxLayout* m_chipLayout;
    StatePane* m_pane;
    QWidget* m_error;
    OvLabel* m_errorText;
    QScrollArea* m_scroll;
    NetBlock* m_net;
    FiguresCard* m_card;
    FiguresCard* m_pinned;
    Segmented* m_segments;
    OvLabel* m_empty;
    HistoryModel* m_model;
    HistoryListView* m_list;
};

}  // namespace ov
