#pragma once

#include <QDialog>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <vector>

#include "chart/indicators.h"
#include "core/json.h"
#include "reactive/reactive.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace ov {

class OvButton;
class OvChip;
class OvLabel;
class SectionLabel;
class WrapRow;

// The studies on the chart, the study library and the presets. Every change is written at once,
// as an edit of the account's chart preferences map.
class IndicatorsSheet : public QWidget {
    Q_OBJECT
public:
    explicit IndicatorsSheet(Scope& scope, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    const QString& category() const { return m_category; }
    void setCategory(const QString& category);
    // The library rows shown now, in order, by study key.
    QStringList listedKeys() const;
    // Applies the search text and chip to the library rows.
    void filter();

    // The sheet's operations, as its rows and buttons run them.
    void add(const IndDef& def);
    void remove(const QString& id);
    void edit(const IndSpec& study);
    void toggleFavourite(const QString& key);
    void copyPreset();
    void importPreset();
    void savePreset();
    void loadPreset(const QString& name);

private:
    void follow();
    void rebuildActive();
    // Each changes the account's chart map as it stands when the change applies, which is
    // the loaded one even while the preferences still load. A change that returns false, or
    // nothing, leaves the map as it was.
    using ChartEdit = std::function<std::optional<Json>(const Json& chart)>;
    using StudiesChange = std::function<bool(std::vector<IndSpec>& studies)>;
    QCoro::Task<> update(ChartEdit edit);
    QCoro::Task<> changeStudies(StudiesChange change);
    QCoro::Task<> addStudy(IndSpec study);
    // Replaces the studies on the chart.
    void save(const std::vector<IndSpec>& studies);

    Scope& m_scope;
    std::vector<Subscription> m_subs;
    Json m_chart = Json::object();  // as last read
    std::vector<IndSpec> m_studies;
    QStringList m_favourites;
    QString m_category = QStringLiteral("All");

    QWidget* m_syncRow = nullptr;
    OvLabel* m_syncText = nullptr;
    QLineEdit* m_search = nullptr;
    std::vector<OvChip*> m_chips;
    QWidget* m_save = nullptr;
    QComboBox* m_load = nullptr;
    WrapRow* m_actions = nullptr;  // the preset buttons and m_load
    SectionLabel* m_activeCaption = nullptr;
    QWidget* m_activeCard = nullptr;
    QVBoxLayout* m_activeRows = nullptr;
    SectionLabel* m_libraryCaption = nullptr;
    struct LibraryRow {
        const IndDef* def;
        QWidget* row;
        QWidget* star;
    };
    std::vector<LibraryRow> m_library;
};

// The parameter editor of one study: a field per parameter, the first range error, "Apply".
class StudyParamsSheet : public QWidget {
    Q_OBJECT
public:
    StudyParamsSheet(const IndSpec& study, const IndDef& def,
                     std::function<void(const IndSpec&)> onApply, QWidget* parent = nullptr);

    QLineEdit* field(int index) const { return m_fields.at(std::size_t(index)); }
    int fieldCount() const { return int(m_fields.size()); }
    // The message shown, empty when none.
    QString error() const;
    // Reads the fields; hands the study over and returns true when all are valid.
    bool apply();

private:
    IndSpec m_study;
    const IndDef& m_def;
    std::function<void(const IndSpec&)> m_onApply;
    std::vector<QLineEdit*> m_fields;
    // What each field held when the sheet opened.
    QStringList m_opened;
    OvLabel* m_error = nullptr;
};

// "Save study preset" (a name of at most 40 characters) and "Import indicator preset" (pasted
// text, checked before the dialog closes).
class PresetDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { save, import };
    PresetDialog(Kind kind, QWidget* parent);

    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* textField() const { return m_text; }
    QString error() const;
    // The trimmed name, or the imported studies, once accepted.
    const QString& name() const { return m_result; }
    const std::vector<IndSpec>& studies() const { return m_studies; }
    void confirm();

private:
    Kind m_kind;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_text = nullptr;
    OvLabel* m_error = nullptr;
    QString m_result;
    std::vector<IndSpec> m_studies;
};

// Opens the indicators sheet over context's window; nothing outside the app's scope.
void showIndicatorsSheet(QWidget* context);

}  // namespace ov
