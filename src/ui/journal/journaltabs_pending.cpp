// Placeholder views of the tabs still being built.

#include "ui/common/emptynote.h"
#include "ui/journal/journalparts.h"

namespace ov {

QWidget* makeJournalCalendar(Scope&) {
    return new EmptyNote(QStringLiteral("Calendar"));
}
QWidget* makeJournalReports(Scope&, int) {
    return new EmptyNote(QStringLiteral("Reports"));
}

}  // namespace ov
