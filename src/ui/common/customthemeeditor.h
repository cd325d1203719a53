#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/common/scrollingsheet.h"
#include "ui/common/themechoices.h"

class QAbstractButton;
class QLineEdit;
class QScrollArea;

namespace ov {

class OvChip;
class OvLabel;
class SheetHeader;
class SwatchRow;

// Why a custom theme's colours cannot be used, or nothing when they can.
std::optional<QString> themeColoursProblem(const QColor& accent, const QColor& up,
                                           const QColor& down);

// The custom theme editor: a base theme, an accent, an up and a down colour and a name, with a
// live preview. Its starting values are read once from the description. "Save and use" sends
// the description through `choices`, closes the editor (onClose) and confirms with a toast.
class CustomThemeEditor : public ScrollingSheet {
    Q_OBJECT
public:
    static const QStringList kAccentSwatches;
    static const QStringList kUpSwatches;
    static const QStringList kDownSwatches;
    static constexpr int kNameLength = 24;

    CustomThemeEditor(const Json& description, ThemeChoices* choices, std::function<void()> onClose,
                      QWidget* parent = nullptr);

    // The description being edited: "base", "accent", "up", "down", and the name trimmed.
    Json description() const;
    // The theme the preview shows.
    OvTheme previewTheme() const;
    std::optional<QString> problem() const;

    const QString& base() const { return m_base; }
    const QString& accent() const { return m_accent; }
    const QString& up() const { return m_up; }
    const QString& down() const { return m_down; }
    QLineEdit* nameField() const { return m_name; }
    QAbstractButton* saveButton() const { return m_save; }
    OvChip* baseChip(const QString& id) const;
    // The swatch of a colour text in one of the lists ("accent", "up", "down").
    QAbstractButton* swatch(const QString& list, const QString& colour) const;
    OvLabel* problemLabel() const { return m_problem; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void changed();
    void save();

    QPointer<ThemeChoices> m_choices;
    std::function<void()> m_onClose;
    QString m_base;
    QString m_accent;
    QString m_up;
    QString m_down;
    QLineEdit* m_name = nullptr;
    OvLabel* m_counter = nullptr;
    QWidget* m_preview = nullptr;
    QList<OvChip*> m_baseChips;
    QList<SwatchRow*> m_swatchRows;
    OvLabel* m_problem = nullptr;
    QAbstractButton* m_save = nullptr;
};

}  // namespace ov
