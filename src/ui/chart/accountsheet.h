#pragma once

#include <QWidget>

#include "data/account.h"
#include "reactive/reactive.h"

namespace ov {

class AccountStrip;
class Spinner;

// The account sheet's content: the header "Account" over a progress indicator until the
// account figures have arrived, then the compact account strip, following the figures.
class AccountSheetBody : public QWidget {
public:
    explicit AccountSheetBody(Scope& scope, QWidget* parent = nullptr);

    AccountStrip* strip() const { return m_strip; }
    Spinner* spinner() const { return m_spinner; }

private:
    void follow(const Async<Me>& me);

    Subscription m_sub;
    Spinner* m_spinner;
    AccountStrip* m_strip;
};

// Opens the account sheet over context's window and returns at once (the chart screen's equity
// chip). Nothing happens outside the app's scope.
void showAccountSheet(QWidget* context);

}  // namespace ov
