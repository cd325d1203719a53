#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QPropertyAnimation;
class QVariantAnimation;

namespace ov {

namespace detail {

// What a sheet shares with the coroutine waiting for it. Outlives both.
struct SheetWait {
    virtual ~SheetWait() = default;
    bool done = false;
    std::coroutine_handle<> waiter;
};

template <typename T>
struct SheetWaitOf : SheetWait {
    std::optional<T> value;
};

class SheetAwaiter {
public:
    explicit SheetAwaiter(std::shared_ptr<SheetWait> wait) : m_wait(std::move(wait)) {}
    bool await_ready() const noexcept { return m_wait->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_wait->waiter = waiter; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<SheetWait> m_wait;
};

}  // namespace detail

// How a sheet sits over its window. Most sheets keep the defaults; a few screens need a taller
// panel, a darker barrier or rounder corners.
struct SheetStyle {
    // The panel's height at most, as a share of the window's height.
    double maxHeight = 9.0 / 16.0;
    // Whether the panel is that tall whatever its content asks for (a list that scrolls).
    bool fillHeight = false;
    // The barrier's black, fully faded in.
    double scrimOpacity = 0.54;
    int cornerRadius = 18;
};

// A modal bottom sheet inside a window: a scrim over the whole window and a panel that slides
// in from the bottom edge, in the surface colour with a line-coloured border and top corners
// rounded 18. At most 640 wide and 9/16 of the window high; taller content scrolls inside it.
// A SheetStyle changes the height share, the scrim and the corners.
// A tap on the scrim or Esc dismisses it. Opened through showOvSheet.
class OvSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 640;

    // A new sheet over context's window, with no content yet; nullptr without a context.
    static OvSheet* open(QWidget* context, std::shared_ptr<detail::SheetWait> wait,
                         const SheetStyle& style = {});
    // The sheets open in a window, bottom first, without those already closing.
    static QList<OvSheet*> openSheets(const QWidget* window);

    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    QWidget* panel() const { return m_panel; }
    // The panel's place once it has slid in.
    QRect panelTarget() const;
    const SheetStyle& style() const { return m_style; }

    // The child of the content that takes the keyboard focus once the sheet shows it (a line
    // edit with its text selected when selectText is set). The sheet takes the focus for itself
    // when it opens, so a setFocus from the content's builder would be lost.
    void focusWhenShown(QWidget* child, bool selectText = false);

    // Closes with no value.
    void dismiss();
    bool isClosing() const { return m_closing; }
    // Whether the panel has slid in and stands at its place; arrived() says when.
    bool hasArrived() const { return m_arrived; }

    ~OvSheet() override;

signals:
    // Once, when the panel first stands at its place.
    void arrived();
    void closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    template <typename T>
    friend class SheetRef;

    OvSheet(QWidget* window, std::shared_ptr<detail::SheetWait> wait, const SheetStyle& style);
    // Ends the sheet with whatever value has been set on the wait (none by default).
    void finish();
    void relayout(bool animate);
    void giveInitialFocus();

    std::shared_ptr<detail::SheetWait> m_wait;
    SheetStyle m_style;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focusBefore;
    QWidget* m_panel = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_initialFocus;
    bool m_selectText = false;
    QPropertyAnimation* m_slide = nullptr;
    QVariantAnimation* m_fade = nullptr;
    qreal m_scrim = 0;
    bool m_closing = false;
    bool m_arrived = false;
    bool m_relayoutQueued = false;
};

// What a sheet's content uses to close its sheet.
template <typename T>
class SheetRef {
public:
    SheetRef(OvSheet* sheet, std::shared_ptr<detail::SheetWaitOf<T>> wait)
        : m_sheet(sheet), m_wait(std::move(wait)) {}

    // Closes the sheet with a value; nothing when it is already closed.
    void close(T value) const {
        if (m_wait->done || !m_sheet) return;
        m_wait->value = std::move(value);
        m_sheet->finish();
    }
    void dismiss() const {
        if (m_sheet) m_sheet->dismiss();
    }
    bool isOpen() const { return m_sheet && !m_wait->done; }
    OvSheet* sheet() const { return m_sheet; }

private:
    QPointer<OvSheet> m_sheet;
    std::shared_ptr<detail::SheetWaitOf<T>> m_wait;
};

// Builds a sheet's content; the sheet takes ownership of the widget.
template <typename T>
using SheetBuilder = std::function<QWidget*(const SheetRef<T>&)>;

namespace detail {

template <typename T>
QCoro::Task<std::optional<T>> awaitSheet(std::shared_ptr<SheetWaitOf<T>> wait) {
    SheetAwaiter awaiter(wait);
    co_await awaiter;
    co_return std::move(wait->value);
}

}  // namespace detail

// Opens a bottom sheet over context's window with the builder's content, at once. The task
// completes when the sheet has closed: with the value it was closed with, or nothing when it
// was dismissed (scrim, Esc) or its window went away. Whoever awaits it inside a widget must
// check afterwards that the widget still exists.
// Inside a coroutine, pass the builder as a named local, not a lambda written in the call.
template <typename T>
QCoro::Task<std::optional<T>> showOvSheet(QWidget* context, const SheetBuilder<T>& builder,
                                          const SheetStyle& style = {}) {
    auto wait = std::make_shared<detail::SheetWaitOf<T>>();
    if (OvSheet* sheet = OvSheet::open(context, wait, style)) {
        const SheetRef<T> ref(sheet, wait);
        sheet->setContent(builder(ref));
    } else {
        wait->done = true;
    }
    return detail::awaitSheet<T>(std::move(wait));
}

// A yes/no question: a handle, the title, the message, then "Cancel" and the confirm button
// (kind danger when danger is set, else primary). True only for the confirm button.
QCoro::Task<bool> confirmSheet(QWidget* context, QString message, QString confirmLabel,
                               QString title, bool danger = false);

}  // namespace ov
