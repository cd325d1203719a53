#pragma once

#include <QStackedWidget>

#include <QCoro/QCoroTask>

namespace ov {

// A stack of pages: the top one is shown, the ones below keep their state until they are shown
// again. Popped pages are deleted.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    // The nearest navigator holding `widget` (the widget's own page's navigator), or nullptr.
    static Navigator* of(const QWidget* widget);

    // Puts `page` on top and shows it; the navigator takes ownership.
    void push(QWidget* page);
    // Pushes `page` and completes when it has been closed (popped or its navigator destroyed).
    QCoro::Task<> pushAndWait(QWidget* page);
    // Closes the top page; the first page is never closed.
    void pop();
    // Closes `page` when it is in this navigator and not the first page, with every page above it.
    void popPage(QWidget* page);
    // Closes every page above the first.
    void popToFirst();

    int depth() const { return count(); }
    QWidget* top() const { return currentWidget(); }

signals:
    void pagesChanged();

private:
    void removeTop();
};

// A page's back control: shown while the page sits above its navigator's first page, decided
// each time the page is shown (so once it is on the stack), and then Esc on the page goes back
// as well. The page takes the keyboard focus when shown, unless something inside it has it.
void wirePageBack(QWidget* page, QWidget* back);

}  // namespace ov
