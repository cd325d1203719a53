#pragma once

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "core/json.h"
#include "reactive/reactive.h"
#include "ui/common/rangedialog.h"

class QVBoxLayout;

namespace ov {

class OvButton;
class OvChip;
class OvLabel;
class StatePane;

// The first and last day of a named period ("This month", "Last month", "3 months",
// "This year"; any other name is this month) as of today.
struct StatementRange {
    QDate from;
    QDate to;
    bool operator==(const StatementRange&) const = default;
};
StatementRange statementRange(const QString& name, const QDate& today);

// "orvanetrader-statement-2025-01-01-to-2025-01-31.pdf", from date keys.
QString statementFileName(const QString& from, const QString& to, const QString& format);
// "OrvaneTrader statement 2025-01-01 to 2025-01-31".
QString statementSubject(const QString& from, const QString& to);

// One line of the statement: the label, the value and how the value is drawn.
struct StatementLine {
    enum class Tone { text, up, down };
    QString label;
    QString value;
    Tone tone = Tone::text;
    bool strong = false;
    bool operator==(const StatementLine&) const = default;
};

// The statement reply in words: the headline, the account line, the balances and, when trades
// closed, the results.
struct StatementSummary {
    QString headline;
    QString account;
    QList<StatementLine> balances;
    QList<StatementLine> results;  // empty when no trade closed
};
StatementSummary statementSummary(const Json& reply);

// The page "Statements": a period, the service's statement for it, and the same statement as
// a PDF or CSV file written privately and handed to the share dialog.
class StatementScreen : public QWidget {
    Q_OBJECT
public:
    explicit StatementScreen(Scope& scope, QWidget* parent = nullptr);
    ~StatementScreen() override;

    const QString& periodName() const { return m_period; }
    const QDate& from() const { return m_from; }
    const QDate& to() const { return m_to; }
    // "pdf" or "csv" while that download runs, else empty.
    const QString& busyFormat() const { return m_busy; }
    // The summary shown, or nothing while loading and after a failure.
    const std::optional<StatementSummary>& summary() const { return m_summary; }
    // The failure shown in place of the summary, or empty.
    QString errorShown() const;
    bool isLoading() const;

    void pick(const QString& name);
    // Opens the range picker; a confirmed range becomes the period "Custom".
    void custom();
    void setCustom(const QDate& from, const QDate& to);
    // Ignored while a download runs.
    void download(const QString& format);
    RangeDialog* rangeDialog() const { return m_range; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void showSummary(const Json& reply);
    void showError(const QString& text);
    void updateChips();
    void updateButtons();
    QDate today() const;
    QCoro::Task<> fetch(std::uint64_t gen, QString from, QString to);
    QCoro::Task<> fetchFile(QString format, QString from, QString to, QRect origin);

    Scope& m_scope;
    QString m_period = QStringLiteral("This month");
    QDate m_from;
    QDate m_to;
    std::uint64_t m_gen = 0;
    QString m_busy;
    std::optional<StatementSummary> m_summary;

    QList<OvChip*> m_chips;
    OvLabel* m_dates;
    StatePane* m_stack;
    QWidget* m_loading;
    OvLabel* m_error;
    QWidget* m_body;
    QVBoxLayout* m_bodyColumn;
    OvButton* m_pdf;
    OvButton* m_csv;
    QPointer<RangeDialog> m_range;
};

}  // namespace ov
