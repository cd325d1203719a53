/*
 * Shows the watchlist: search field, filter chips, column header and a list of symbols with their
 * prices. Everything visible is derived in rebuild, which reads the providers, adds the local
 * filter, search text and folded groups, and has buildWatch turn them into a view for the chips
 * and the model. Provider changes reach it through follow; changes to local state notify nobody,
 * so the code making them calls rebuild itself. Taps on the list arrive as row numbers and either
 * fold a group or open a sheet of actions.
 */
#include "ui/assets/assetstab.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "data/uiprefs.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/assets/symbolsheets.h"
#include "ui/assets/watchmodel.h"
#include "ui/common/emptynote.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/screentext.h"
#include "ui/common/stalenote.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"

namespace ov {

namespace {

// "SYMBOL", then "BID" and "ASK" over the price columns, a hairline under them.
class ColumnHeader : public QWidget {
public:
    explicit ColumnHeader(QWidget* parent) : QWidget(parent) {
        setFixedHeight(26);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        const OvText style = text::tiny.tracked(0.7)(c.text2);
        // Laid out from the right: a margin of 16, an 82 wide column, a gap of 6 and another 82.
        // At a width of 400 ASK starts at 302 and BID at 214, which leaves SYMBOL the 198 from 16
        // to 214.
        const qreal ask = width() - 16 - 82;
        const qreal bid = ask - 6 - 82;
        drawTextLine(p, QRectF(16, 0, bid - 16, height()), Qt::AlignLeft | Qt::AlignVCenter, style,
                     QStringLiteral("SYMBOL"));
        drawTextLine(p, QRectF(bid, 0, 82, height()), Qt::AlignRight | Qt::AlignVCenter, style,
                     QStringLiteral("BID"));
        drawTextLine(p, QRectF(ask, 0, 82, height()), Qt::AlignRight | Qt::AlignVCenter, style,
                     QStringLiteral("ASK"));
        p.fillRect(QRectF(0, height() - 1, width(), 1), c.hairline);
    }
};

}  // namespace

AssetsTab::AssetsTab(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(&scope) {
    setObjectName(QStringLiteral("AssetsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("watchSearch"));
    auto* searchBox = ovInput(
        m_search,
        {QStringLiteral("Search symbols"), {}, new OvIconView(OvIcon::search, 18), nullptr});
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 12, 16, 8);
    searchRow->addWidget(searchBox);
    column->addLayout(searchRow);
    // Filters anew with each change of the text.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });

    auto* chipsLine = new QHBoxLayout;
    chipsLine->setContentsMargins(16, 0, 8, 8);
    chipsLine->setSpacing(4);
    m_chipScroll = new QScrollArea(this);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setFixedHeight(OvChip::kHeight);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget;
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(0);
    // This stretch stays for good as the last item: rebuildChips inserts in front of it and clears
    // down to a count of one.
    m_chipLayout->addStretch(1);
    m_chipScroll->setWidget(m_chipRow);
    m_chipScroll->setAutoFillBackground(false);
    chipsLine->addWidget(m_chipScroll, 1);
    // Icon and tip tell what the next tap will do, not the present state. The starting pair here
    // must therefore match m_compact being false.
    m_compactToggle =
        new OvIconButton(OvIcon::collapse, QStringLiteral("Fit more symbols"), [this] {
            m_compact = !m_compact;
            m_compactToggle->setIcon(m_compact ? OvIcon::expand : OvIcon::collapse);
            m_compactToggle->setTip(m_compact ? QStringLiteral("Show more detail")
                                              : QStringLiteral("Fit more symbols"));
            rebuild();
        });
    m_compactToggle->setObjectName(QStringLiteral("compactToggle"));
    chipsLine->addWidget(m_compactToggle);
    column->addLayout(chipsLine);

    m_hiddenBar = new QWidget(this);
    auto* hidden = new QHBoxLayout(m_hiddenBar);
    hidden->setContentsMargins(16, 0, 16, 8);
    auto* hiddenNote = new OvLabel(
        QStringLiteral("Hidden symbols stay out of every list until you show them."),
        [](const OvColors& c) { return text::note(c.text2); }, m_hiddenBar);
    hiddenNote->setWordWrap(true);
    hidden->addWidget(hiddenNote, 1);
    auto* showAll = new OvTextButton(QStringLiteral("Show all"), [this] {
        m_scope->notifier(prefsProvider).showAllHidden();
        // With nothing hidden any more the "hidden" filter would have nothing to list, so the view
        // moves to all symbols. m_filter is no provider, hence the explicit rebuild.
        m_filter = QStringLiteral("all");
        toast(this, QStringLiteral("All symbols are back in the list"));
        rebuild();
    });
    showAll->setObjectName(QStringLiteral("showAllHidden"));
    hidden->addWidget(showAll);
    m_hiddenBar->hide();
    column->addWidget(m_hiddenBar);

    m_columns = new ColumnHeader(this);
    column->addWidget(m_columns);
    // While the service is unreachable: since when the prices have not moved.
    m_stale = new StaleNote(this);
    m_stale->setObjectName(QStringLiteral("pricesStale"));
    m_stale->hide();
    auto* staleRow = new QHBoxLayout;
    staleRow->setContentsMargins(16, 0, 16, 6);
    staleRow->addWidget(m_stale);
    staleRow->addStretch(1);
    column->addLayout(staleRow);

    m_pane = new StatePane(QStringLiteral("watch"), this);
    m_empty = new EmptyNote(QString());
    m_pane->keep(m_empty);
    m_model = new WatchModel(this);
    m_list = new WatchListView(m_model);
    m_pane->keep(m_list);
    // The row numbers are positions in m_model and are checked against its row count before use.
    m_list->onTap = [this](int row) { tapRow(row); };
    m_list->onLongPress = [this](int row) { longPress(row); };
    column->addWidget(m_pane, 1);
    // Has to stay last: it ends in rebuild, which uses the widgets and the model made above.
    follow();
}

AssetsTab::~AssetsTab() = default;

// One generic callback serves four providers with different value types. It can ignore the value
// because rebuild reads them all again.
void AssetsTab::follow() {
    auto again = [this](const auto&) { rebuild(); };
    m_quotesSub = m_scope->listen(quotesProvider, again);
    m_prefsSub = m_scope->listen(prefsProvider, again);
    m_positionsSub = m_scope->listen(positionsProvider, again);
    m_linkSub = m_scope->listen(linkProvider, again);
    rebuild();
}

// Works out the whole screen from the current state. The chips and the hidden bar are brought up
// to date before the early returns, so the filter can still be changed while quotes load or have
// failed.
void AssetsTab::rebuild() {
    const Async<QList<Quote>> quotes = m_scope->read(quotesProvider);
    const UiPrefs prefs = vo(m_scope->read(prefsProvider)).value_or(UiPrefs());
    WatchInput in;
    // Without quotes an empty list goes through buildWatch all the same, as the chips need its
    // result.
    in.quotes = quotes.hasValue() ? quotes.value() : QList<Quote>();
    in.favourites = prefs.favourites();
    in.hidden = prefs.hidden();
    in.positions = vo(m_scope->read(positionsProvider)).value_or(QList<Position>());
    in.filter = m_filter;
    in.search = m_search->text();
    in.collapsed = m_collapsed;
    WatchView view = buildWatch(in);

    // From here on view.filter counts, not m_filter, which may still be unset. The hidden count
    // comes from the preferences, so it does not depend on the search or on loaded quotes.
    rebuildChips(view.filter, view.categories, int(prefs.hidden().size()));
    m_hiddenBar->setVisible(view.filter == QLatin1String("hidden"));

    const Shown shown = shownOf(quotes, kKeepValue);
    // The spinner and failure exits leave the model with what it held before.
    if (shown == Shown::spinner) {
        m_pane->showSpinner();
        return;
    }
    if (shown == Shown::failure) {
        // The pane's retry drops the failed quotes; the result of the new load comes back through
        // the subscription.
        m_pane->showFailure(errorText(quotes.error()),
                            [this] { m_scope->invalidate(quotesProvider); });
        return;
    }
    // The note covers the list, but the model is still filled below, so it never lags behind a
    // view that was reached.
    if (view.visible == 0) {
        m_empty->setText(watchEmptyText(view));
        m_pane->showKept(m_empty);
    } else {
        m_pane->showKept(m_list);
    }
    // True from linkProvider means that prices are stale, not that the link works.
    const bool stale = m_scope->read(linkProvider);
    m_stale->setVisible(stale);
    if (stale) m_stale->setUpdatedAt(m_scope->notifier(quotesProvider).updatedAt());
    // Both arguments are moved from, so this must remain the last use of view and in.quotes.
    m_model->show(std::move(view), std::move(in.quotes), m_compact, stale);
}

// Runs with every rebuild, and so with every quotes change, but makes new chips only when the key
// differs. Otherwise a price update would destroy a chip in the middle of a press. The filter
// "all" with categories a and b and two hidden symbols gives "all|a,b|2".
void AssetsTab::rebuildChips(const QString& filter, const QStringList& categories,
                             int hiddenCount) {
    const QString key = filter + QLatin1Char('|') + categories.join(QLatin1Char(',')) +
                        QLatin1Char('|') + QString::number(hiddenCount);
    if (key == m_chipsKey) return;
    m_chipsKey = key;
    // Takes from the front until just the stretch is left; the caller of takeAt owns the item and
    // has to delete it with its widget.
    while (m_chipLayout->count() > 1) {
        QLayoutItem* item = m_chipLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    QList<std::pair<QString, QString>> chips = {
        {QStringLiteral("Favourites"), QStringLiteral("fav")},
        {QStringLiteral("All"), QStringLiteral("all")}};
    for (const QString& category : categories) chips.append({categoryTitle(category), category});
    // The hidden chip exists only while something is hidden; its label carries the count, which is
    // why the count is part of the key.
    if (hiddenCount > 0)
        chips.append({QStringLiteral("Hidden (") + QString::number(hiddenCount) + QLatin1Char(')'),
                      QStringLiteral("hidden")});
    int at = 0;
    for (const auto& [label, value] : chips) {
        // The callback copies the value, since the list of chips ends with this function.
        auto* chip = new OvChip(label, value == filter, [this, value = value] {
            m_filter = value;
            rebuild();
        });
        chip->setObjectName(QStringLiteral("watchChip"));
        // The growing index puts the chips in list order, all before the stretch.
        m_chipLayout->insertWidget(at++, chip);
    }
}

// Children are found in the order they were added, which is the order on screen. Replaced chips
// were deleted at once and cannot turn up.
QStringList AssetsTab::chipLabels() const {
    QStringList out;
    for (auto* chip : m_chipRow->findChildren<OvChip*>(QStringLiteral("watchChip")))
        out << chip->text();
    return out;
}

// Empty when no chip carries the current filter, for example a category that has left the list.
QString AssetsTab::selectedChip() const {
    for (auto* chip : m_chipRow->findChildren<OvChip*>(QStringLiteral("watchChip")))
        if (chip->isSelected()) return chip->text();
    return {};
}

void AssetsTab::tapChip(const QString& label) {
    for (auto* chip : m_chipRow->findChildren<OvChip*>(QStringLiteral("watchChip")))
        if (chip->text() == label) {
            chip->click();
            // Leaving right after the click matters: it can make the chips anew, and the pointers
            // left in the loop's list would then dangle.
            return;
        }
}

// A header folds or unfolds its group, any other row opens the actions. The item is a copy, so it
// stays valid when rebuild replaces the model's content.
void AssetsTab::tapRow(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    const WatchItem item = m_model->item(row);
    if (item.kind == WatchItem::Kind::header) {
        if (m_collapsed.contains(item.key))
            m_collapsed.remove(item.key);
        else
            m_collapsed.insert(item.key);
        rebuild();
        return;
    }
    openActions(m_model->quoteAt(row), item.favourite, item.hidden);
}

void AssetsTab::longPress(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    const WatchItem item = m_model->item(row);
    // Headers have no symbol to mark, so a long press on them does nothing.
    if (item.kind != WatchItem::Kind::row) return;
    toggleFav(m_model->quoteAt(row).symbol, item.favourite);
}

void AssetsTab::toggleFav(const QString& symbol, bool wasFavourite) {
    // The list stays on the filter it shows: a first favourite does not switch it to the
    // favourites, nor does removing the last one switch it to all.
    PrefsN& prefs = m_scope->notifier(prefsProvider);
    // Must come before the toggle, while cur() still holds the old favourites; afterwards the
    // opening filter could be a different one. A filter already chosen is left alone.
    if (!m_filter) m_filter = openingFilter(prefs.cur().favourites());
    prefs.toggleFavourite(symbol);
    // The flag merely picks the wording; the preference is flipped whatever it says.
    toast(this, symbol + (wasFavourite ? QStringLiteral(" removed from favourites")
                                       : QStringLiteral(" added to favourites")));
}

// No rebuild is called here: the change of preferences brings one through the subscription.
void AssetsTab::toggleHidden(const QString& symbol, bool wasHidden) {
    m_scope->notifier(prefsProvider).toggleHidden(symbol);
    toast(this, symbol + (wasHidden ? QStringLiteral(" is back in the list")
                                    : QStringLiteral(" hidden · find it under Hidden")));
}

void AssetsTab::openChart(qint64 instrumentId) {
    // The instrument is set before the tab changes, so the chart already has its new symbol by
    // then.
    m_scope->notifier(chartSymbolProvider).set(instrumentId);
    m_scope->notifier(tabProvider).set(1);
}

// The sheets outlive this call and may outlive the tab. The builder therefore copies the quote and
// both flags, and the callbacks check self before they use it.
void AssetsTab::openActions(const Quote& quote, bool isFavourite, bool isHidden) {
    const QPointer<AssetsTab> self(this);
    Scope* scope = m_scope;
    const SheetBuilder<bool> builder = [=](const SheetRef<bool>& sheet) -> QWidget* {
        const qint64 id = quote.id;
        const QString symbol = quote.symbol;
        auto chart = [self, id] {
            if (self) self->openChart(id);
        };
        // Closes the actions sheet before opening the details in its place. The check follows the
        // close because the tab is the context of the new sheet.
        auto details = [sheet, self, scope, id, chart] {
            sheet.close(true);
            if (!self) return;
            const SheetBuilder<bool> detailsSheet =
                [scope, id, chart](const SheetRef<bool>& inner) -> QWidget* {
                // The details get their own way to the chart, which closes the inner sheet and
                // then shares the chart callback.
                return new SymbolDetails(*scope, id, [inner, chart] {
                    inner.close(true);
                    chart();
                });
            };
            // The details are a long list: they may take most of the window.
            showOvSheet<bool>(self, detailsSheet, SheetStyle{.maxHeight = 0.85});
        };
        // Each callback closes the sheet first and then acts. The favourite and hidden flags are
        // those from when the sheet was opened.
        return new SymbolActions(
            quote, isFavourite, isHidden,
            [sheet, chart] {
                sheet.close(true);
                chart();
            },
            details,
            [sheet, self, symbol, isFavourite] {
                sheet.close(true);
                if (self) self->toggleFav(symbol, isFavourite);
            },
            [sheet, self, symbol, isHidden] {
                sheet.close(true);
                if (self) self->toggleHidden(symbol, isHidden);
            });
    };
    showOvSheet<bool>(this, builder);
}

}  // namespace ov
