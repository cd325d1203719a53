/*
 * Switches one stacked area between spinner, failure and content. The show methods bring in a new
 * page through replace() and record in m_shown what it stands for. Temporary pages are deleted
 * once replaced; kept ones are only hidden.
 */
#include "ui/common/statepane.h"

#include <QStackedLayout>

#include "ui/common/errorretry.h"
#include "ui/common/ovlabel.h"
#include "ui/common/spinner.h"

namespace ov {

StatePane::StatePane(const QString& name, QWidget* parent, int spinnerSize, qreal spinnerStroke)
    : QWidget(parent), m_name(name), m_size(spinnerSize), m_stroke(spinnerStroke) {
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
}

void StatePane::replace(QWidget* next, bool kept) {
    if (m_current == next) return;
    // The new page is current before the old one leaves, so the stack never has to choose another
    // in between.
    if (m_stack->indexOf(next) < 0) m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    if (m_current && !m_currentKept) {
        m_stack->removeWidget(m_current);
        m_current->hide();
        m_current->deleteLater();
    }
    m_current = next;
    m_currentKept = kept;
}

void StatePane::showSpinner() {
    // A kept page can stand for the spinner too, so m_shown alone does not prove that the pane's
    // own spinner is up.
    if (m_shown == Shown::spinner && !m_currentKept) return;
    auto* holder = new QWidget;
    holder->setObjectName(m_name + QStringLiteral("Spinner"));
    auto* box = new QVBoxLayout(holder);
    box->addStretch(1);
    box->addWidget(new Spinner(holder, m_size, m_stroke), 0, Qt::AlignHCenter);
    box->addStretch(1);
    replace(holder, false);
    m_shown = Shown::spinner;
}

void StatePane::showFailure(const QString& text, std::function<void()> retry) {
    if (m_shown == Shown::failure && !m_currentKept) {
        auto* shown = static_cast<ErrorRetry*>(m_current.data());
        shown->setMessage(text);
        shown->setOnRetry(std::move(retry));
        return;
    }
    auto* error = new ErrorRetry(text, std::move(retry));
    error->setObjectName(m_name + QStringLiteral("Error"));
    replace(error, false);
    m_shown = Shown::failure;
}

void StatePane::showContent(QWidget* content, Shown as) {
    replace(content, false);
    m_shown = as;
}

void StatePane::showKept(QWidget* page, Shown as) {
    replace(page, true);
    m_shown = as;
}

void StatePane::keep(QWidget* page) {
    if (m_stack->indexOf(page) >= 0) return;
    m_stack->addWidget(page);
    // The stack makes the first page added to it current by itself; m_current stays null then, as
    // nothing has been shown yet.
    if (m_current) m_stack->setCurrentWidget(m_current);
}

QString StatePane::failureShown() const {
    if (m_shown != Shown::failure) return {};
    // A screen's own failure form is not an ErrorRetry, so the cast gives null and the text is
    // empty.
    auto* error = qobject_cast<ErrorRetry*>(m_current.data());
    return error ? error->messageLabel()->text() : QString();
}

}  // namespace ov
