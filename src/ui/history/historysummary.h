#pragma once

#include <QWidget>

#include <optional>

#include "reactive/reactive.h"
#include "ui/history/historylist.h"

class QScrollArea;

namespace ov {

class OvLabel;
class StatePane;
class SummaryBody;

// The period explained: what trading did, what was moved, where the balance landed and how the
// trades went. A page over the history tab; its back button closes it.
class HistorySummaryScreen : public QWidget {
public:
    explicit HistorySummaryScreen(Scope& scope, QWidget* parent = nullptr);

    // What is shown now: nothing while loading or after a failure.
    const std::optional<HistorySummary>& summary() const { return m_summary; }
    QString errorShown() const;

private:
    void update();

    Scope& m_scope;
    Subscription m_historySub;
    Subscription m_periodSub;
    std::optional<HistorySummary> m_summary;
    StatePane* m_pane;
    OvLabel* m_error;
    QScrollArea* m_scroll;
    SummaryBody* m_body;
};

}  // namespace ov
