#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

#include "platform/sharesheet.h"
#include "reactive/reactive.h"

namespace ov {

class OvButton;
class OvLabel;

// Sharing on the desktop: a small dialog titled with the subject that offers "Save a copy…"
// (a file dialog), opening the file with its default application and showing it in its folder.
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    ShareDialog(QStringList files, const QString& subject, QWidget* parent = nullptr);

    const QStringList& files() const { return m_files; }
    const QString& subject() const { return m_subject; }
    // The line under the buttons: what went wrong, or where the copy went.
    QString note() const;

    // Asks where in a file dialog, then copies the file there.
    void saveCopy();
    // Copies the first file to target, replacing a file there; gives whether it worked.
    bool saveCopyTo(const QString& target);
    void openFile();
    void showFile();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tell(const QString& text, bool error);

    QStringList m_files;
    QString m_subject;
    OvLabel* m_note;
};

// The share sheet of this desktop: the dialog above, over the window holding the origin.
class DialogShareSheet : public ShareSheet {
public:
    QCoro::Task<bool> share(QStringList files, QString subject, QRect origin) override;
};

// Where files are shared: the dialog unless a test puts another.
inline const Provider<std::shared_ptr<ShareSheet>> shareSheetProvider{
    "shareSheetProvider",
    [](Ref) -> std::shared_ptr<ShareSheet> { return std::make_shared<DialogShareSheet>(); }};

}  // namespace ov
