/*
 * Builds two sheets, one that changes the account password and one that lists signed-in devices,
 * and opens each over the window of a given widget. A password passes the local checks, then goes
 * to the service and then to the session's saved copy; the sheet stays open with an error until
 * both steps succeed. The device list follows a provider: a change there leads to a refresh that
 * swaps a spinner, an error text or a scrolled list into one pane. Both sheets keep a reference to
 * the scope, so the scope has to outlive them.
 */
#include "ui/account/securitysheets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

#include "core/formats.h"
#include "data/repo.h"
#include "state/live.h"
#include "state/session.h"
#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovicon.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/pagescroll.h"
#include "ui/common/pill.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sheetheader.h"
#include "ui/common/spinner.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"

namespace ov {

namespace {

// The 8 in this text repeats the limit tested in newPasswordProblem; change both together.
const QString kTooShort = QStringLiteral("The new password needs at least 8 characters.");
const QString kNoMatch = QStringLiteral("The new passwords don't match.");
// The service took the new password but the device's store refused it: the saved copy is the
// old one, so the next automatic sign-in would fail.
const QString kNotSaved = QStringLiteral(
    "Your password was changed, but this device couldn't save it. Tap Change password to try "
    "saving it again.");

// The field is made without a parent, so the caller has to place it in a widget or layout that
// takes ownership.
QLineEdit* passwordField(const QString& name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    // Neither learnt nor suggested by input methods.
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    return field;
}

// One device: its icon, name and details, and "THIS DEVICE" for this one.
class SessionLine : public QWidget {
public:
    // Name and details are painted rather than held in child labels, so they are also set as
    // accessible texts for screen readers. The fixed height of 60 is the figure
    // SessionsSheet::refresh multiplies by the number of sessions; the two must stay equal.
    explicit SessionLine(const SessionInfo& session)
        : m_name(session.device), m_details(sessionDetails(session)), m_current(session.current) {
        setObjectName(QStringLiteral("sessionLine"));
        setProperty("thisDevice", m_current);
        setAccessibleName(m_name);
        setAccessibleDescription(m_details);
        setFixedHeight(60);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
    }
    const QString& name() const { return m_name; }
    const QString& details() const { return m_details; }
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal icon = 20;
        paintOvIcon(p, QRectF(0, (height() - icon) / 2, icon, icon), OvIcon::devices, c.text2);
        const qreal x = icon + 14;
        qreal right = width();
        if (m_current) {
            const QString label = QStringLiteral("THIS DEVICE");
            const QSizeF pill = pillSize(label);
            paintPill(p, QPointF(right - pill.width(), (height() - pill.height()) / 2), label,
                      c.accentText, c.accentSoft);
            right -= pill.width() + 10;
        }
        drawTextLine(p, QRectF(x, 10, right - x, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     text::leadMedium(c.text), m_name);
        drawTextLine(p, QRectF(x, 31, right - x, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     text::note(c.text2), m_details);
        p.fillRect(QRectF(0, height() - 1, width(), 1), c.hairline);
    }

private:
    QString m_name;
    QString m_details;
    bool m_current;
};

}  // namespace

// Length is tested first, so a short password reports that even when the repeat differs too. Seven
// characters fail and eight pass; size() counts UTF-16 units, so a character outside the basic
// plane counts as two. The comparison is exact, including case and spaces.
std::optional<QString> newPasswordProblem(const QString& password, const QString& again) {
    if (password.size() < 8) return kTooShort;
    if (password != again) return kNoMatch;
    return std::nullopt;
}

// ---- PasswordSheet

PasswordSheet::PasswordSheet(Scope& scope, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_onDone(std::move(onDone)) {
    setObjectName(QStringLiteral("passwordSheet"));
    const SheetScaffold frame = sheetScaffold(this, QStringLiteral("Change password"), kFlushSheet);
    QVBoxLayout* form = frame.addBody(6, kBodyGap, kSheetBottom);
    const auto field = [form](QLineEdit* edit, const QString& label) {
        edit->setAccessibleName(label);
        OvInputOptions options;
        options.label = label;
        form->addWidget(ovInput(edit, options));
        return edit;
    };
    m_current =
        field(passwordField(QStringLiteral("currentPassword")), QStringLiteral("Current password"));
    m_new = field(passwordField(QStringLiteral("newPassword")), QStringLiteral("New password"));
    m_again = field(passwordField(QStringLiteral("newPasswordAgain")),
                    QStringLiteral("New password again"));
    m_error = new OvLabel(QString(), [](const OvColors& c) { return text::bodyCompact(c.down); });
    m_error->setObjectName(QStringLiteral("passwordError"));
    m_error->setWordWrap(true);
    m_error->hide();
    form->addWidget(m_error);
    // The task returned by submit() is dropped here. A QCoro task starts at once and runs on
    // without its handle, and nobody would see an exception from it, so submit() catches failures
    // of its two calls itself.
    m_button = new OvButton(QStringLiteral("Change password"), [this] { submit(); });
    m_button->setObjectName(QStringLiteral("passwordSubmit"));
    form->addWidget(m_button);
    connect(m_again, &QLineEdit::returnPressed, m_button, [this] { submit(); });
}

// A label counts as not visible while its sheet is not on screen, so the text is consulted as
// well. That works because setError empties the text whenever it hides the label.
QString PasswordSheet::errorText() const {
    return m_error->isVisible() || !m_error->text().isEmpty() ? m_error->text() : QString();
}

void PasswordSheet::setError(const std::optional<QString>& text) {
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
}

// Runs in up to two steps, the change at the service and the save on this device, and remembers in
// m_accepted when only the first one succeeded. Field texts are copied before the first wait, so
// typing meanwhile doesn't affect what is sent or saved.
QCoro::Task<> PasswordSheet::submit() {
    if (m_busy) co_return;
    const QString current = m_current->text();
    const QString password = m_new->text();
    if (const std::optional<QString> problem = newPasswordProblem(password, m_again->text())) {
        setError(problem);
        co_return;
    }
    // Set before the first co_await, so a second click or Return during the wait ends at the check
    // at the top.
    m_busy = true;
    m_button->setBusy(true);
    setError(std::nullopt);
    // The sheet can be closed and deleted during a wait. From here to the check of self, members
    // are touched only if self still holds; the scope is reached through a local pointer, so an
    // accepted password is still saved after the sheet is gone.
    QPointer<PasswordSheet> self(this);
    Scope* scope = &m_scope;
    std::exception_ptr failure;
    // True only on a retry with the same new password. If the service takes "abcdefgh" and the
    // save throws, the next press with "abcdefgh" skips changePassword and goes straight to
    // passwordChanged; a different text is sent to the service again.
    bool accepted = m_accepted == password;
    try {
        if (!accepted) {
            const std::shared_ptr<Repo> repo = scope->read(repoProvider);
            QCoro::Task<> changing = repo->changePassword(current, password);
            co_await std::move(changing);
            accepted = true;
            if (self) m_accepted = password;
        }
        QCoro::Task<> saving = scope->notifier(sessionProvider).passwordChanged(password);
        co_await std::move(saving);
    } catch (...) {
        // Kept for later, because the sheet has to be known to exist before an error can be shown
        // in it.
        failure = std::current_exception();
    }
    if (!self) co_return;
    m_busy = false;
    m_button->setBusy(false);
    if (failure) {
        // accepted tells which step failed: false means the service call threw and its own error
        // is shown, true means only the save did.
        setError(accepted ? kNotSaved : ov::errorText(failure));
        co_return;
    }
    m_accepted.reset();
    // Taken before m_onDone, which closes the sheet and may delete it. After that call no member
    // may be used, and the toast goes to the window only if it still exists.
    const QPointer<QWidget> window(this->window());
    if (m_onDone) m_onDone();
    if (window) toast(window, QStringLiteral("Password changed"));
}

// ---- SessionsSheet

QString sessionDetails(const SessionInfo& session) {
    QStringList parts;
    if (!session.ip.isEmpty()) parts << session.ip;
    if (session.lastSeen) {
        // Day and month are taken after the conversion to local time, so a session seen near
        // midnight UTC can show the neighbouring day. month() counts from 1, hence the - 1: March
        // is 3 and reads entry 2, "Mar". The names stay English whatever the system locale.
        const QDateTime local = session.lastSeen->toLocalTime();
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        parts << QString::number(local.date().day()) + QLatin1Char(' ') +
                     QLatin1String(kMonths[local.date().month() - 1]) + QStringLiteral(", ") +
                     fmtClock(local);
    }
    return parts.join(QStringLiteral(" · "));
}

SessionsSheet::SessionsSheet(Scope& scope, int maxListHeight, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_maxListHeight(maxListHeight) {
    setObjectName(QStringLiteral("sessionsSheet"));
    QVBoxLayout* column =
        sheetScaffold(this, QStringLiteral("Active sessions"), {{0, 0, 0, 16}, 0}).column;
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("sessionsArea"));
    auto* area = new QVBoxLayout(m_area);
    area->setContentsMargins(kSheetSide, 0, kSheetSide, 0);
    m_pane = new StatePane(QStringLiteral("sessions"), m_area);
    area->addWidget(m_pane);
    column->addWidget(m_area);
    // The pane has to exist before this, since refresh() fills it. The direct call below shows the
    // present state without waiting for the provider to change.
    m_sub = m_scope.listen(sessionsListProvider,
                           [this](const Async<QList<SessionInfo>>&) { refresh(); });
    refresh();
}

// Maps the provider's state to one of three contents and replaces what the pane shows. An equal
// list leaves the existing lines in place, which keeps the scroll position. A failure is always
// rebuilt, as its text may differ.
void SessionsSheet::refresh() {
    const Async<QList<SessionInfo>> state = m_scope.read(sessionsListProvider);
    const Shown shown = shownOf(state, kKeepValue);
    const Shows next = shown == Shown::value     ? Shows::list
                       : shown == Shown::failure ? Shows::failure
                                                 : Shows::spinner;
    if (next == m_shows && next == Shows::list && m_shown == state.value()) return;
    // m_shows starts as spinner before anything is built, so the pane's current content is tested
    // too; otherwise the first spinner would never appear.
    if (next == m_shows && next == Shows::spinner && m_pane->current()) return;

    m_shows = next;
    m_shown.reset();
    if (next == Shows::spinner) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 24, 0, 24);
        row->addStretch(1);
        row->addWidget(new Spinner(holder, 22));
        row->addStretch(1);
        m_pane->showContent(holder, Shown::spinner);
    } else if (next == Shows::failure) {
        auto* text = new OvLabel(ov::errorText(state.error()),
                                 [](const OvColors& c) { return text::bodyCompact(c.down); });
        text->setObjectName(QStringLiteral("sessionsError"));
        text->setWordWrap(true);
        text->setContentsMargins(0, 12, 0, 12);
        m_pane->showContent(text, Shown::failure);
    } else {
        m_shown = state.value();
        auto* lines = new QWidget;
        auto* list = new QVBoxLayout(lines);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (const SessionInfo& s : *m_shown) list->addWidget(new SessionLine(s));
        list->addStretch(1);
        QScrollArea* scroll = pageScroll(lines, m_pane);
        scroll->setObjectName(QStringLiteral("sessionsScroll"));
        // Room for every line, up to the limit: with a limit of 400, six sessions take 360 and
        // fit, while seven want 420 and scroll within 400. An empty list gets height 0.
        const int wanted = int(m_shown->size()) * 60;
        scroll->setFixedHeight(std::min(wanted, m_maxListHeight));
        m_pane->showContent(scroll);
    }
    // The new content can have another height, so the enclosing layout is told to ask for the size
    // again.
    updateGeometry();
}

void showPasswordSheet(QWidget* context) {
    Scope* scope = findScope(context);
    if (!scope) return;
    // The scope pointer and the sheet handle are captured by value, because the done callback runs
    // long after both the builder and this function have returned.
    const SheetBuilder<bool> builder = [scope](const SheetRef<bool>& sheet) -> QWidget* {
        return new PasswordSheet(*scope, [sheet] { sheet.close(true); });
    };
    showOvSheet<bool>(context, builder);
}

void showSessionsSheet(QWidget* context) {
    Scope* scope = findScope(context);
    if (!scope || !context) return;
    // Measured once on opening; resizing the window later doesn't change the list's limit.
    const int half = context->window()->height() / 2;
    const SheetBuilder<bool> builder = [scope, half](const SheetRef<bool>&) -> QWidget* {
        return new SessionsSheet(*scope, half);
    };
    showOvSheet<bool>(context, builder);
}

}  // namespace ov
