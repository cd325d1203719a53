#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "ui/common/scrollingsheet.h"
#include "ui/common/themechoices.h"

class QAbstractButton;
class QGridLayout;
class QScrollArea;

namespace ov {

class CreateCard;
class SheetHeader;
class ThemeCard;

// Opens the theme sheet over context's window; completes when it is closed.
QCoro::Task<void> showThemeSheet(QWidget* context, ThemeChoices* choices);

// The theme sheet's view: the built-in themes, the custom theme and the market-colour schemes,
// each applied through `choices` at a tap while the sheet stays open. Holds no state: it shows
// `choices->current()` and refreshes whenever the choices change.
class ThemeSheet : public ScrollingSheet {
    Q_OBJECT
public:
    explicit ThemeSheet(ThemeChoices* choices, QWidget* parent = nullptr);

    // The card of a built-in theme id or of "custom" (hidden when there is no custom theme).
    QAbstractButton* themeCard(const QString& id) const;
    QAbstractButton* createCard() const;
    QAbstractButton* schemeRow(const QString& key) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void refresh();
    void openEditor(const Json& description);

    QPointer<ThemeChoices> m_choices;
    QList<QAbstractButton*> m_builtIn;
    ThemeCard* m_custom = nullptr;
    CreateCard* m_create = nullptr;
    QGridLayout* m_ownGrid = nullptr;
    QList<QAbstractButton*> m_schemes;
};

}  // namespace ov
