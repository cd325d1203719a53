#pragma once

// The watchlist's two sheets for one symbol: its actions, and its trading terms on this
// account. Neither changes anything itself; every action is handed in.

#include <QWidget>

#include <functional>

#include "data/quote.h"
#include "reactive/reactive.h"
#include "ui/assets/symbolterms.h"

namespace ov {

class OvButton;
class OvLabel;
class TermRows;

// One tappable line of the actions sheet: icon, title, subtitle and a chevron. Its accessible
// name is the title.
class SymbolActionRow;

class SymbolActions : public QWidget {
public:
    SymbolActions(const Quote& quote, bool isFavourite, bool isHidden,
                  std::function<void()> onChart, std::function<void()> onDetails,
                  std::function<void()> onFavourite, std::function<void()> onHide,
                  QWidget* parent = nullptr);

    const Quote& quote() const { return m_quote; }
    // The four rows' titles, in order.
    QStringList titles() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Quote m_quote;
    QList<SymbolActionRow*> m_rows;
};

// The trading terms of one instrument, following the live quotes and account figures.
class SymbolDetails : public QWidget {
public:
    SymbolDetails(Scope& scope, qint64 instrumentId, std::function<void()> onChart,
                  QWidget* parent = nullptr);

    // What is shown now: nothing while the instrument is not in the quote list.
    const std::optional<SymbolTerms>& terms() const { return m_terms; }
    OvButton* chartButton() const { return m_chart; }

    QSize sizeHint() const override;

private:
    void refresh();

    Scope& m_scope;
    qint64 m_id;
    std::optional<SymbolTerms> m_terms;
    Subscription m_quotes;
    Subscription m_me;
    QWidget* m_missing;
    QWidget* m_body;
    OvLabel* m_symbol;
    OvLabel* m_description;
    TermRows* m_rows;
    QWidget* m_notice;
    OvLabel* m_noticeText;
    OvLabel* m_footnote;
    OvButton* m_chart;
};

}  // namespace ov
