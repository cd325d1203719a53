/*
 * Stacks a wrapped message over a retry button as child widgets in one column. The setters pass a
 * new text or action straight to those children, so the widget keeps no copy of either.
 */
#include "ui/common/errorretry.h"

#include <QVBoxLayout>

#include "ui/common/ovlabel.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/textroles.h"

namespace ov {

ErrorRetry::ErrorRetry(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent) {
    m_message = new OvLabel(
        message, [](const OvColors& c) { return text::bodyParagraph(c.down); }, this);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_retry = new OvTextButton(QStringLiteral("Try again"), std::move(onRetry), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps message and
    // button together in the vertical middle.
    column->addStretch(1);
    column->addWidget(m_message);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ErrorRetry::setMessage(const QString& message) {
    m_message->setText(message);
}

void ErrorRetry::setOnRetry(std::function<void()> onRetry) {
    m_retry->setOnTap(std::move(onRetry));
}

}  // namespace ov
