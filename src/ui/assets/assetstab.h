/*
 * Declares the watchlist widget, which redraws itself from the scope's providers and a little
 * state of its own. The filter, the folded groups and the compact flag live here and not in a
 * provider, so they last as long as the widget does. The public methods let a caller look at the
 * parts and tap a chip by its label.
 */
#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

#include "reactive/reactive.h"

class QLineEdit;
class QScrollArea;
class QHBoxLayout;

namespace ov {

class EmptyNote;
class OvIconButton;
class StaleNote;
class StatePane;
class WatchListView;
class WatchModel;
struct Quote;

// The watchlist screen: Markets tab and the wide terminal's left pane.
class AssetsTab : public QWidget {
public:
    explicit AssetsTab(Scope& scope, QWidget* parent = nullptr);
    ~AssetsTab() override;

    WatchModel* model() const { return m_model; }
    WatchListView* list() const { return m_list; }
    // Shown while the prices are not live.
    StaleNote* staleNote() const { return m_stale; }
    QLineEdit* searchField() const { return m_search; }
    // The chips' labels, in order, and the one selected.
    QStringList chipLabels() const;
    QString selectedChip() const;
    void tapChip(const QString& label);
    OvIconButton* compactToggle() const { return m_compactToggle; }
    bool compact() const { return m_compact; }

private:
    void follow();
    void rebuild();
    void rebuildChips(const QString& filter, const QStringList& categories, int hiddenCount);
    void tapRow(int row);
    void longPress(int row);
    void openActions(const Quote& quote, bool isFavourite, bool isHidden);
    void openChart(qint64 instrumentId);
    void toggleFav(const QString& symbol, bool wasFavourite);
    void toggleHidden(const QString& symbol, bool wasHidden);

    Scope* m_scope;
    Subscription m_quotesSub;
    Subscription m_prefsSub;
    Subscription m_positionsSub;
    Subscription m_linkSub;

    // Unset until a chip, "Show all" or a favourite toggle sets it; until then the view picks its
    // own filter.
    std::optional<QString> m_filter;
    bool m_compact = false;
    // Keys of the folded group headers, kept across rebuilds.
    QSet<QString> m_collapsed;

    QLineEdit* m_search;
    QScrollArea* m_chipScroll;
    QWidget* m_chipRow;
    QHBoxLayout* m_chipLayout;
    // Describes the chips now shown; an equal key leaves them in place.
    QString m_chipsKey;
    OvIconButton* m_compactToggle;
    StaleNote* m_stale;
    QWidget* m_hiddenBar;
    QWidget* m_columns;
    StatePane* m_pane;
    EmptyNote* m_empty;
    WatchModel* m_model;
    WatchListView* m_list;
};

}  // namespace ov
