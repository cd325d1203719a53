/*
 * Offers the first of a list of files for saving, opening or showing in its folder, and reports
 * the outcome in a line of the same dialog. share() is the way in: it creates the dialog over a
 * window, opens it and returns without waiting for the user. The button actions report through
 * tell(), and the dialog deletes itself once closed.
 */
#include "ui/common/sharedialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/textroles.h"

namespace ov {

ShareDialog::ShareDialog(QStringList files, const QString& subject, QWidget* parent)
    : QDialog(parent), m_files(std::move(files)), m_subject(subject) {
    setObjectName(QStringLiteral("ShareDialog"));
    setWindowTitle(subject);
    // The dialog must be created with new: closing it, also through Done, deletes it, and share()
    // keeps no pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSheetSide, 18, kSheetSide, 16);
    column->setSpacing(8);
    auto* title = new OvLabel(
        subject, [](const OvColors& c) { return text::titleStrong(c.text); }, this);
    title->setWordWrap(true);
    column->addWidget(title);
    const QString name = m_files.isEmpty() ? QString() : QFileInfo(m_files.first()).fileName();
    auto* file = new OvLabel(
        name, [](const OvColors& c) { return text::body(c.text2); }, this);
    file->setObjectName(QStringLiteral("shareFileName"));
    column->addWidget(file);
    column->addSpacing(8);

    auto* save = new OvButton(QStringLiteral("Save a copy…"), [this] { saveCopy(); });
    save->setObjectName(QStringLiteral("shareSaveCopy"));
    column->addWidget(save);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* open = new OvButton(
        QStringLiteral("Open"), [this] { openFile(); }, BtnKind::ghost);
    open->setObjectName(QStringLiteral("shareOpen"));
    auto* show = new OvButton(
        QStringLiteral("Show in folder"), [this] { showFile(); }, BtnKind::ghost);
    show->setObjectName(QStringLiteral("shareShow"));
    row->addWidget(open);
    row->addWidget(show);
    column->addLayout(row);
    m_note = new OvLabel(
        {}, [](const OvColors& c) { return text::note(c.text2); }, this);
    m_note->setObjectName(QStringLiteral("shareNote"));
    m_note->setWordWrap(true);
    column->addWidget(m_note);
    auto* done = new OvButton(
        QStringLiteral("Done"), [this] { accept(); }, BtnKind::ghost);
    done->setObjectName(QStringLiteral("shareDone"));
    done->setButtonHeight(40);
    column->addWidget(done);
    repaintOnThemeChange(this);
}

QString ShareDialog::note() const {
    return m_note->text();
}

// Sets style and text together, so that a success after a failure also loses the error colour. The
// style function holds `error` by value because it outlives this call.
void ShareDialog::tell(const QString& text, bool error) {
    m_note->setTextStyle(
        [error](const OvColors& c) { return text::note(error ? c.down : c.text2); });
    m_note->setText(text);
}

void ShareDialog::saveCopy() {
    if (m_files.isEmpty()) return;
    const QString name = QFileInfo(m_files.first()).fileName();
    const QString start =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/' + name;
    // The file dialog runs an event loop of its own, in which this dialog can be closed and
    // deleted. The guarded pointer is then null and no member may be touched; an empty target
    // means the user cancelled.
    const QPointer<ShareDialog> self(this);
    const QString target = QFileDialog::getSaveFileName(this, QStringLiteral("Save a copy"), start);
    if (!self || target.isEmpty()) return;
    saveCopyTo(target);
}

// QSaveFile writes to a temporary file and puts it in the target's place only on commit(), so a
// failed open or a short write leaves an existing target as it was. The source is read into memory
// whole.
bool ShareDialog::saveCopyTo(const QString& target) {
    if (m_files.isEmpty()) return false;
    QFile source(m_files.first());
    QSaveFile copy(target);
    bool ok = source.open(QIODevice::ReadOnly);
    if (ok) {
        const QByteArray bytes = source.readAll();
        ok = copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size() && copy.commit();
    }
    if (ok)
        tell(QStringLiteral("Saved to ") + QDir::toNativeSeparators(target), false);
    else
        tell(QStringLiteral("The copy could not be saved."), true);
    return ok;
}

void ShareDialog::openFile() {
    // The empty check must come first, since first() needs an entry; an empty list is thus
    // reported like a failed open. Success leaves the note unchanged.
    if (m_files.isEmpty() || !openWithDefaultApp(m_files.first()))
        tell(QStringLiteral("No application opened the file."), true);
}

void ShareDialog::showFile() {
    if (m_files.isEmpty() || !showInFolder(m_files.first()))
        tell(QStringLiteral("The folder could not be shown."), true);
}

void ShareDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), OvContext::colors().surface);
}

// The origin is in global coordinates, as topLevelAt() expects: one at (100, 200) sized 40 by 20
// looks up the window at (119, 209). Without an origin or a window there, the active window is the
// parent, and failing that there is none. True means that the dialog was opened, not that the user
// did anything with the file.
QCoro::Task<bool> DialogShareSheet::share(QStringList files, QString subject, QRect origin) {
    if (files.isEmpty()) co_return false;
    QWidget* window = origin.isEmpty() ? nullptr : QApplication::topLevelAt(origin.center());
    if (!window) window = QApplication::activeWindow();
    auto* dialog = new ShareDialog(std::move(files), subject, window);
    dialog->open();
    co_return true;
}

}  // namespace ov
