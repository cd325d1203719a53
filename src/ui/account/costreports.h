#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

#include <QCoro/QCoroTask>

#include "core/json.h"
#include "reactive/reactive.h"

namespace ov {

class OvLabel;
class StatePane;

// The service's six-month costs report and its exposure report, as reply objects. Made when a
// page first watches them and dropped when it closes, so each opening fetches afresh.
QCoro::Task<std::shared_ptr<const Json>> buildCostReport(Ref ref);
QCoro::Task<std::shared_ptr<const Json>> buildExposureReport(Ref ref);
inline const FutureProvider<std::shared_ptr<const Json>> costReportProvider{
    "costReportProvider", &buildCostReport, Lifetime::AutoDispose};
inline const FutureProvider<std::shared_ptr<const Json>> exposureProvider{
    "exposureProvider", &buildExposureReport, Lifetime::AutoDispose};

enum class FigureTone { text, up, down };

// What the costs page shows, in words; amounts in the report's currency.
struct CostReportView {
    struct Row {
        QString label;
        QString amount;
        FigureTone tone = FigureTone::text;
        bool bold = false;
    };
    struct Month {
        QString month;
        QString net;
        FigureTone tone = FigureTone::up;
        QString detail;
    };
    QString currency;
    bool empty = true;  // no closed trades: only the note
    QString headline;
    QString subline;
    QList<Row> rows;
    QString spreadNote;    // empty when every spread was recorded
    QString slippageNote;  // empty without an average slippage
    QList<Month> months;
};

struct ExposureView {
    struct Line {
        QString currency;
        QString net;
        FigureTone tone = FigureTone::up;
    };
    struct Pos {
        QString symbol;
        QString detail;
        QString points;
    };
    QString currency;
    bool empty = true;  // nothing open: only the note
    QString headline;
    QString subline;
    QList<Line> exposures;
    QList<Pos> positions;
    QString unpricedNote;  // empty when every position was priced
};

// Read tolerantly: any key may be missing, numbers may come as text; a reply that is not an
// object is an empty report.
CostReportView costReportView(const Json& reply);
ExposureView exposureView(const Json& reply);

inline const QString kNoCostsNote = QStringLiteral(
    "Nothing closed yet. Once you have closed trades this shows what spread, "
    "commission and swap took out of them.");
inline const QString kNoExposureNote = QStringLiteral(
    "Nothing open. This shows what your positions add up to by currency, and how "
    "far they can move before a stop-out.");

// A report page: its top bar with the back button, then a spinner, the failure's text or the
// report's body.
class ReportPage : public QWidget {
public:
    // Every text on show in the body, top to bottom (for tests and screen readers).
    QStringList bodyTexts() const;
    // The failure's text when a failure is shown, else empty.
    QString errorShown() const;
    bool isLoading() const;

protected:
    ReportPage(Scope& scope, const FutureProvider<std::shared_ptr<const Json>>& report,
               const QString& title, const QString& name, QWidget* parent);
    virtual QWidget* buildBody(const Json& reply) = 0;
    void paintEvent(QPaintEvent* event) override;
    // Call once the derived page is constructed: shows what the holder holds now.
    void start();

private:
    void update();

    Scope& m_scope;
    const FutureProvider<std::shared_ptr<const Json>>& m_report;
    Subscription m_sub;
    StatePane* m_pane;
    OvLabel* m_error = nullptr;
    bool m_built = false;
};

// "Trading costs": what spread, commission and swap took over six months, by month.
class CostReportScreen : public ReportPage {
public:
    explicit CostReportScreen(Scope& scope, QWidget* parent = nullptr);

protected:
    QWidget* buildBody(const Json& reply) override;
};

// "Exposure": the open positions by currency and how far each can move before a stop-out.
class ExposureScreen : public ReportPage {
public:
    explicit ExposureScreen(Scope& scope, QWidget* parent = nullptr);

protected:
    QWidget* buildBody(const Json& reply) override;
};

}  // namespace ov
