// The journal's Trades tab and the entry sheet of one trade.

#include "ui/journal/journaltrades.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "core/formats.h"
#include "core/money.h"
#include "state/journal/journalformat.h"
#include "state/session.h"
#include "ui/common/emptynote.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/pill.h"
#include "ui/common/scrollingsheet.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"
#include "ui/journal/journalparts.h"

namespace ov {

namespace {

const QColor kStar(0xFF, 0xB0, 0x20);

QString signedNet(const JournalTrade& t) {
    return journalMoney(t.net, t.currency, true);
}
// Picks the colour of the net amount: a missing net and exactly 0 both give 0, -12.5 gives -1.
int netSign(const JournalTrade& t) {
    return !t.net || *t.net == 0 ? 0 : (*t.net > 0 ? 1 : -1);
}
// R is coloured by its own sign, not by that of the net amount. A missing multiple gives 0.
int rSign(const JournalTrade& t) {
    return !t.rMultiple || *t.rMultiple == 0 ? 0 : (*t.rMultiple > 0 ? 1 : -1);
}
QString mistakesText(qsizetype n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" mistake") : QStringLiteral(" mistakes"));
}

// A pill painted in place: bold letter-spaced text on a rounded background.
qreal paintPill(QPainter& p, qreal x, qreal centreY, const QString& text, const QColor& colour,
                const QColor& background) {
    const OvText style = text::tinyBoldTightCaps(colour);
    // Leaves 7 px on either side of the text. The width is returned so that the caller can place
    // the next item: a text 30 px wide makes a pill of 44.
    const qreal w = textWidth(style, text) + 14;
    const QRectF box(x, centreY - 9, w, 18);
    paintBox(p, box, 6, background, Qt::transparent);
    drawTextLine(p, box, Qt::AlignCenter, style, text);
    return w;
}

}  // namespace

// ---- model and rows

void JournalTradesModel::setTrades(JournalTrades trades) {
    // The reset makes attached views drop their indexes and read the rows anew. Pointers obtained
    // from trade() must not be kept across this call.
    beginResetModel();
    m_trades = std::move(trades);
    endResetModel();
}

void JournalTradesModel::setDigits(QHash<QString, int> digits) {
    if (digits == m_digits) return;
    m_digits = std::move(digits);
    // The list shows no prices; only the sheets it opens do.
}

const JournalTrade* JournalTradesModel::trade(int row) const {
    // The test for a negative row comes before the cast, since -1 as size_t would be a huge
    // number. With 3 trades, rows 0 to 2 are valid, and the row -1 of an invalid index gives
    // nullptr.
    if (!m_trades || row < 0 || size_t(row) >= m_trades->size()) return nullptr;
    return &(*m_trades)[size_t(row)];
}

int JournalTradesModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children. Before the first setTrades() there are
    // no rows either.
    return parent.isValid() || !m_trades ? 0 : int(m_trades->size());
}

QVariant JournalTradesModel::data(const QModelIndex& index, int role) const {
    const JournalTrade* t = trade(index.row());
    if (!t) return {};
    // The delegate paints from trade() and does not use this text. It serves screen readers and
    // the view's search by typing.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return t->symbol + QLatin1Char(' ') + signedNet(*t);
    return {};
}

QSize JournalTradeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The height is the same for every row, which setUniformItemSizes(true) on the list relies on.
    // If rows are ever to differ in height, that setting has to go as well.
    return QSize(option.rect.width(), kRowHeight);
}

void JournalTradeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The cast is unchecked, so the view must show a JournalTradesModel directly. A proxy model in
    // between would make it invalid.
    const auto* model = static_cast<const JournalTradesModel*>(index.model());
    const JournalTrade* t = model->trade(index.row());
    if (!t) return;
    const OvColors& c = OvContext::colors();
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(option.rect).adjusted(4, 0, -4, 0);
    if (option.state & QStyle::State_MouseOver) p.fillRect(option.rect, withOpacity(c.raised, 0.5));
    // QRect::bottom() is the last pixel row inside the rect, top + height - 1, so the line is
    // drawn within this row and the next one does not paint over it.
    p.fillRect(QRectF(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
               c.hairline);

    // First line: side, symbol, lots; R and net at the right.
    const qreal y1 = r.top() + 22;
    const bool sell = t->side == Side::sell;
    const QColor sideColour = sell ? c.down : c.up;
    // x runs from left to right: each item is placed at x and then moves it on by its own width
    // plus a gap.
    qreal x = r.left() +
              paintPill(p, r.left(), y1, sell ? QStringLiteral("SELL") : QStringLiteral("BUY"),
                        sideColour, withOpacity(sideColour, 0.12)) +
              8;
    const OvText symbolStyle = text::rowStrong(c.text);
    const qreal symbolW = textWidth(symbolStyle, t->symbol);
    drawTextLine(p, QRectF(x, y1 - 10, symbolW + 2, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 symbolStyle, t->symbol);
    x += symbolW + 8;
    const QString lots = fmtLots(t->lots) + QStringLiteral(" lots");
    drawTextLine(p, QRectF(x, y1 - 10, 120, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 text::body(c.text2), lots);
    const OvText netStyle = text::rowBold(signColour(c, netSign(*t)));
    const QString net = signedNet(*t);
    // The net amount is measured first because it sits at the right edge, and the R text is placed
    // to the left of it.
    const qreal netW = textWidth(netStyle, net);
    drawTextLine(p, QRectF(r.right() - netW - 2, y1 - 10, netW + 2, 20),
                 Qt::AlignRight | Qt::AlignVCenter, netStyle, net);
    // Without a multiple nothing is drawn and no space is kept. Otherwise the R box ends at right
    // - netW - 10 and the net box starts at right - netW - 2, which leaves 8 px between them.
    if (t->rMultiple) {
        const OvText rStyle = text::bodyStrong(signColour(c, rSign(*t)));
        const QString rText = t->rText + QLatin1Char('R');
        const qreal rW = textWidth(rStyle, rText);
        drawTextLine(p, QRectF(r.right() - netW - 12 - rW, y1 - 10, rW + 2, 20),
                     Qt::AlignRight | Qt::AlignVCenter, rStyle, rText);
    }

    // Second line: the entry's marks; the close time at the right.
    const qreal y2 = r.top() + 48;
    // The second line starts again at the left. Marks that are absent take no width, so those that
    // follow move up.
    x = r.left();
    if (t->entry.setup) x += paintPill(p, x, y2, *t->entry.setup, c.accentText, c.accentSoft) + 6;
    if (!t->entry.mistakes.isEmpty())
        x += paintPill(p, x, y2, mistakesText(t->entry.mistakes.size()), c.down,
                       withOpacity(c.down, 0.12)) +
             6;
    if (t->entry.rating) {
        // Each 12 px star takes a 13 px step. A rating of 3 moves x by 39, and the 4 added after
        // the loop make it 43.
        for (int i = 0; i < *t->entry.rating; ++i) {
            paintOvIcon(p, QRectF(x, y2 - 6, 12, 12), OvIcon::starJournal, kStar);
            x += 13;
        }
        x += 4;
    }
    if (!t->entry.journaled)
        drawTextLine(p, QRectF(x, y2 - 9, 140, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     text::note(c.muted), QStringLiteral("Tap to journal"));
    if (t->closedAtMs) {
        // Local time only for the rows painted.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(*t->closedAtMs);
        const QString when = fmtDate(at) + QLatin1Char(' ') + fmtClock(at);
        drawTextLine(p, QRectF(r.right() - 160, y2 - 9, 160, 18), Qt::AlignRight | Qt::AlignVCenter,
                     text::note(c.text2), when);
    }
    p.restore();
}

namespace {

// ---- the entry sheet

// A choice of the entry sheet: its colour at 16 % with a border and text in that colour when
// selected, the raised colour without a border otherwise.
class EntryChip : public OvTappable {
public:
    EntryChip(const QString& label, bool selected, bool mistake, std::function<void()> onTap,
              QWidget* parent)
        : OvTappable(true, parent), m_mistake(mistake) {
        setObjectName(QStringLiteral("journalEntryChip"));
        setText(label);
        setAccessibleName(label);
        setSelected(selected);
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        // Measured in the strong style even for an unselected chip, which is drawn in the lighter
        // one. The width then stays the same when the selection changes, and the row does not
        // reflow. A text of 40.2 px gives 41 + 26 = 67.
        const qreal w = textWidth(text::bodyStrong(Qt::black), text());
        return QSize(int(std::ceil(w)) + 26, 32);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        // Mistakes are toned in the colour used for losses, the other choices in the accent
        // colour.
        const QColor tone = m_mistake ? c.down : c.accent;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isSelected())
            paintBox(p, box, 16, withOpacity(tone, 0.16), tone);
        else
            paintBox(p, box, 16, c.raised, Qt::transparent);
        drawTextLine(
            p, box, Qt::AlignCenter,
            isSelected() ? text::bodyStrong(m_mistake ? c.down : c.accentText) : text::body(c.text),
            text());
        if (showsFocusRing()) paintFocusRing(p, box, 16);
    }

private:
    bool m_mistake;
};

// Wraps a new line edit with its hint, adds the wrapper to the layout and returns the inner field,
// which is the one to connect to and read from.
QLineEdit* lineField(const QString& name, const QString& hint, QWidget* parent, QBoxLayout* into) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setAccessibleName(hint);
    into->addWidget(ovInput(field, {hint, {}, nullptr, nullptr}));
    Q_UNUSED(parent);
    return field;
}

// Edits the journal entry of one trade. Chips and stars write to m_draft at once, while stop, tags
// and notes stay in their fields until save() reads them. Every chip change goes through
// fillChips(), which rebuilds the rows from the loaded options and the draft, so the chips hold no
// state of their own that must be kept in step.
class EntrySheet : public QWidget {
public:
    EntrySheet(Scope& scope, JournalTrade trade, int digits, SheetRef<bool> sheet)
        : m_scope(scope), m_trade(std::move(trade)), m_digits(digits), m_sheet(std::move(sheet)) {
        setObjectName(QStringLiteral("journalEntrySheet"));
        const JournalEntry& e = m_trade.entry;
        m_draft.setup = e.setup;
        m_draft.mistakes = e.mistakes;
        // A tap on a selected mistake removes one occurrence. With the same label stored twice,
        // one would remain and the chip would still look selected after the tap.
        m_draft.mistakes.removeDuplicates();
        m_draft.emotionBefore = e.emotionBefore;
        m_draft.emotionAfter = e.emotionAfter;
        // 0 stands for no rating in the draft, and it lights no star.
        m_draft.rating = e.rating.value_or(0);

        const bool sell = m_trade.side == Side::sell;
        const SheetScaffold frame =
            sheetScaffold(this, m_trade.symbol + QStringLiteral(" · ") +
                                    (sell ? QStringLiteral("Sell") : QStringLiteral("Buy")) +
                                    QLatin1Char(' ') + fmtLots(m_trade.lots));
        QVBoxLayout* body = frame.addBody(4, 8);

        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        // The sign is captured as a plain number, so the label's colour function can work out the
        // colour from whichever palette it is given.
        const int ns = netSign(m_trade);
        head->addWidget(new OvLabel(signedNet(m_trade), [ns](const OvColors& c) {
            return text::titleBold(signColour(c, ns));
        }));
        if (m_trade.rMultiple) {
            const int rs = rSign(m_trade);
            head->addWidget(new Pill(m_trade.rText + QLatin1Char('R'), [rs](const OvColors& c) {
                const QColor tone = signColour(c, rs);
                return Pill::Colours{tone, withOpacity(tone, 0.14)};
            }));
        }
        head->addStretch(1);
        // A trade without a close price shows a dash after the arrow.
        const QString prices =
            fmtPrice(m_trade.openPrice, m_digits) + QStringLiteral(" → ") +
            (m_trade.closePrice ? fmtPrice(*m_trade.closePrice, m_digits) : QStringLiteral("—"));
        auto* priceLabel =
            new OvLabel(prices, [](const OvColors& c) { return text::body(c.text2); });
        priceLabel->setObjectName(QStringLiteral("journalEntryPrices"));
        head->addWidget(priceLabel);
        body->addLayout(head);

        auto section = [&](const QString& caption) {
            body->addSpacing(8);
            body->addWidget(sheetCaption(caption, this));
        };
        auto chipRow = [&](const QString& name) {
            auto* box = new QWidget(this);
            box->setObjectName(name);
            new FlowLayout(box, 8);
            body->addWidget(box);
            return box;
        };
        section(QStringLiteral("SETUP"));
        m_setups = chipRow(QStringLiteral("journalSetups"));
        m_custom = lineField(QStringLiteral("journalCustomSetup"),
                             QStringLiteral("Or type your own setup and press return"), this, body);
        // QLineEdit emits editingFinished right after returnPressed. As the field is cleared here,
        // the handler below then finds it empty and does nothing.
        connect(m_custom, &QLineEdit::returnPressed, this, [this] {
            takeCustomSetup();
            m_custom->clear();
            fillChips();
        });
        // A setup typed without Return is taken too, once the field is left. The chips are
        // filled again on the next turn: the chip being pressed may be what took the focus.
        connect(m_custom, &QLineEdit::editingFinished, this, [this] {
            if (!takeCustomSetup()) return;
            m_custom->clear();
            // With this as the context object, the call is dropped if the sheet is destroyed
            // before the next turn.
            QTimer::singleShot(0, this, [this] { fillChips(); });
        });
        section(QStringLiteral("MISTAKES"));
        m_mistakes = chipRow(QStringLiteral("journalMistakes"));
        section(QStringLiteral("EMOTION BEFORE"));
        m_before = chipRow(QStringLiteral("journalEmotionBefore"));
        section(QStringLiteral("EMOTION AFTER"));
        m_after = chipRow(QStringLiteral("journalEmotionAfter"));
        section(QStringLiteral("EXECUTION"));
        auto* stars = new QHBoxLayout;
        stars->setSpacing(2);
        for (int i = 1; i <= 5; ++i) {
            auto* star = new JournalIconButton(
                OvIcon::starOutlineJournal,
                QString::number(i) + QStringLiteral(" star") +
                    (i > 1 ? QStringLiteral("s") : QString()),
                [this, i] {
                    // Tapping the star that equals the current rating clears it: with 3 set, star
                    // 3 gives 0 and star 4 gives 4.
                    m_draft.rating = m_draft.rating == i ? 0 : i;
                    paintStars();
                },
                this);
            star->setObjectName(QStringLiteral("journalStar"));
            m_stars << star;
            stars->addWidget(star);
        }
        stars->addStretch(1);
        body->addLayout(stars);
        paintStars();

        section(QStringLiteral("PLANNED STOP (FOR R-MULTIPLE)"));
        m_stop = lineField(QStringLiteral("journalPlannedStop"),
                           m_trade.hasStopLoss ? QStringLiteral("Defaults to the stop loss it had")
                                               : QStringLiteral("The stop you meant to use"),
                           this, body);
        m_stop->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Written with the symbol's digits. save() parses this text again even when the user has
        // not touched it, so what is shown here is what gets sent.
        if (e.plannedStop) m_stop->setText(fmtPrice(*e.plannedStop, m_digits));
        section(QStringLiteral("TAGS"));
        m_tags = lineField(QStringLiteral("journalTags"),
                           QStringLiteral("London open, A+ setup, news…"), this, body);
        m_tags->setText(e.tags.join(QStringLiteral(", ")));
        section(QStringLiteral("NOTES"));
        m_notes = new TextArea(
            QStringLiteral("Why you took it, what you saw, what you would do differently"), 3, 5,
            this);
        m_notes->setObjectName(QStringLiteral("journalNotes"));
        m_notes->setText(e.notes);
        body->addWidget(m_notes);
        body->addSpacing(12);
        m_save = new OvButton(
            QStringLiteral("Save to journal"), [this] { save(); }, BtnKind::primary, this);
        m_save->setObjectName(QStringLiteral("journalSaveEntry"));
        m_save->setButtonHeight(48);
        body->addWidget(m_save);

        // Options may arrive or change while the sheet is open. The rows are then rebuilt, and the
        // choices made so far survive because they are in m_draft.
        m_options = m_scope.listen(journalOptionsProvider,
                                   [this](const Async<JournalOptions>&) { fillChips(); });
        // Fills the rows without waiting for a change of the options. Until they have loaded, the
        // setup and the mistakes already in the entry still get their chips.
        fillChips();
    }

    // This has to happen here, before the QWidget destructor deletes the children. By that time
    // m_draft is already destroyed, and the handlers write to it.
    ~EntrySheet() override {
        // Its focus may leave the field while the sheet goes; nothing is taken then.
        m_custom->disconnect(this);
    }

private:
    // Makes the typed setup the selected one; false when nothing is typed.
    bool takeCustomSetup() {
        // Input of blanks only counts as nothing typed and leaves the chosen setup alone. The
        // field is not cleared here; the callers do that.
        const QString typed = m_custom->text().trimmed();
        if (typed.isEmpty()) return false;
        m_draft.setup = typed;
        return true;
    }

    JournalOptions options() const {
        // While the options are loading or have failed, this gives empty lists, so callers need no
        // special case.
        return vo(m_scope.read(journalOptionsProvider)).value_or(JournalOptions());
    }

    // Replaces all chips of one row. The two functions tie the row to its part of the draft:
    // selected tells how a label is drawn, tapped changes the draft.
    void refill(QWidget* box, const QStringList& labels, bool mistake,
                const std::function<bool(const QString&)>& selected,
                const std::function<void(const QString&)>& tapped) {
        for (QWidget* old : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            delete old;
        for (const QString& label : labels) {
            auto* chip = new EntryChip(label, selected(label), mistake, {}, box);
            // The handler holds its own copies of tapped and label, as the references passed in
            // end with this call. The rows are rebuilt after the change, so the new selection
            // shows.
            chip->setOnTap([this, tapped, label] {
                tapped(label);
                fillChips();
            });
            box->layout()->addWidget(chip);
            // A child created under a visible parent starts hidden, so it is shown explicitly.
            chip->show();
        }
        // Makes the layout work out its size again, since a different number of chips may need
        // more or fewer lines.
        box->layout()->invalidate();
        box->updateGeometry();
    }

    void fillChips() {
        const JournalOptions o = options();
        QStringList setups = o.setups;
        // A setup of the user's own is not among the options. It is appended so that it has a
        // chip, which shows it as selected and lets it be tapped off. Once deselected, it drops
        // out of the row at the next fill.
        if (m_draft.setup && !setups.contains(*m_draft.setup)) setups << *m_draft.setup;
        refill(
            m_setups, setups, false, [this](const QString& s) { return m_draft.setup == s; },
            [this](const QString& s) {
                // One setup at most: tapping the selected one clears it, tapping another replaces
                // it.
                m_draft.setup = m_draft.setup == s ? std::nullopt : std::optional<QString>(s);
            });
        QStringList mistakes = o.mistakes;
        for (const QString& m : m_draft.mistakes)
            if (!mistakes.contains(m)) mistakes << m;
        refill(
            m_mistakes, mistakes, true,
            [this](const QString& s) { return m_draft.mistakes.contains(s); },
            [this](const QString& s) {
                // Several mistakes can be chosen. removeOne() returns false when the label was not
                // in the list, and only then is it added.
                if (!m_draft.mistakes.removeOne(s)) m_draft.mistakes << s;
            });
        // Both emotion rows offer the same labels, and value decides which field of the draft a
        // row edits. The pointer stays valid in the chips' handlers because m_draft lives as long
        // as the sheet.
        auto emotion = [this](QWidget* box, std::optional<QString>* value) {
            refill(
                box, options().emotions, false, [value](const QString& s) { return *value == s; },
                [value](const QString& s) {
                    *value = *value == s ? std::nullopt : std::optional<QString>(s);
                });
        };
        emotion(m_before, &m_draft.emotionBefore);
        emotion(m_after, &m_draft.emotionAfter);
    }

    void paintStars() {
        // Index i is star i + 1: a rating of 3 fills indexes 0 to 2 and leaves 3 and 4 as
        // outlines.
        for (int i = 0; i < m_stars.size(); ++i)
            m_stars[i]->setIcon(m_draft.rating >= i + 1 ? OvIcon::starJournal
                                                        : OvIcon::starOutlineJournal);
    }

    // Checks the stop, completes the draft, sends it, and closes the sheet on success. On failure
    // the sheet stays open with its contents, so the user can try again.
    QCoro::Task<> save() {
        // A second tap while a request is under way is ignored, so one entry is not sent twice at
        // the same time.
        if (m_saving) co_return;
        // Checked before anything is changed: after a bad stop the button is still usable and the
        // draft is as it was.
        const StopInput stop = parsePlannedStop(m_stop->text());
        if (!stop.ok) {
            toast(this, QStringLiteral("Planned stop must be a price"), true);
            co_return;
        }
        // The custom field may still hold text that neither Return nor a loss of focus has taken
        // over. It becomes the setup here, before the request body is built.
        if (takeCustomSetup()) {
            m_custom->clear();
            fillChips();
        }
        m_saving = true;
        m_save->setBusy(true);
        m_save->setLabel(QStringLiteral("Saving…"));
        // Notes and tags enter the draft only now. Tags go in as the one line the user sees, such
        // as "news, London open", and are not split here.
        m_draft.notes = m_notes->text();
        m_draft.tags = m_tags->text();
        // The sheet can be closed and destroyed during the request. The lines after the co_await
        // therefore work on these local copies and touch members only after testing self.
        QPointer<EntrySheet> self(this);
        Scope* scope = &m_scope;
        const SheetRef<bool> sheet = m_sheet;
        // The shared pointer keeps the repository alive until the request has ended, even if the
        // provider hands out another one meanwhile.
        const std::shared_ptr<Repo> repo = scope->read(repoProvider);
        std::exception_ptr failure;
        try {
            QCoro::Task<Json> sending =
                repo->journalSaveEntry(m_trade.id, entryBody(m_draft, stop.value));
            co_await std::move(sending);
        } catch (...) {
            // The button's handler drops the returned task, so an exception is caught here and
            // reported below rather than lost.
            failure = std::current_exception();
        }
        if (!failure) {
            journalHapticLight();
            // Runs whether or not the sheet is still there: the entry has been stored, and the
            // journal's views need to load it.
            refreshJournal(*scope);
            // The sheet may be closed while its widget still exists, so both are tested before
            // showing a message or closing it.
            if (self && sheet.isOpen()) {
                toast(self, QStringLiteral("Journal saved"));
                sheet.close(true);
            }
        } else if (self && sheet.isOpen()) {
            toast(self, errorText(failure), true);
        }
        // close() may already have led to the destruction of the widget, so self is tested again
        // before the button is restored.
        if (!self) co_return;
        m_saving = false;
        m_save->setBusy(false);
        m_save->setLabel(QStringLiteral("Save to journal"));
    }

    Scope& m_scope;
    JournalTrade m_trade;
    // Fixed when the sheet opens, so the prices and the planned stop in it share the same number
    // of decimals.
    int m_digits;
    SheetRef<bool> m_sheet;
    EntryDraft m_draft;
    bool m_saving = false;
    QWidget* m_setups = nullptr;
    QWidget* m_mistakes = nullptr;
    QWidget* m_before = nullptr;
    QWidget* m_after = nullptr;
    QLineEdit* m_custom = nullptr;
    QLineEdit* m_stop = nullptr;
    QLineEdit* m_tags = nullptr;
    TextArea* m_notes = nullptr;
    QList<JournalIconButton*> m_stars;
    OvButton* m_save = nullptr;
    // Declared last, so it is destroyed first, ahead of the draft that its callback reads.
    Subscription m_options;
};

void showEntrySheet(QWidget* context, Scope& scope, const JournalTrade& trade, int digits) {
    // The builder captures the trade by value. The caller's reference points into the model, whose
    // list may be replaced while the sheet is open. The scope is captured by reference and must
    // outlive the sheet.
    const SheetBuilder<bool> builder = [&scope, trade,
                                        digits](const SheetRef<bool>& sheet) -> QWidget* {
        return new EntrySheet(scope, trade, digits, sheet);
    };
    showOvSheet<bool>(context, builder, SheetStyle{.maxHeight = 0.92});
}

// ---- the tab

QHash<QString, int> digitsBySymbol(const Async<QList<Quote>>& quotes) {
    QHash<QString, int> out;
    // Until the quotes have loaded the map is empty, which is also what a failed load without a
    // value gives.
    if (!quotes.hasValue()) return out;
    // If a symbol occurs more than once, the first quote decides its digits.
    for (const Quote& q : quotes.value())
        if (!out.contains(q.symbol)) out.insert(q.symbol, q.digits);
    return out;
}

// Follows the trades of one period and shows them as a list, or a note when there are none. The
// period is fixed for the tab's lifetime; JournalHome makes a new tab for another one.
class TradesTab : public AsyncView<JournalTrades> {
public:
    TradesTab(Scope& scope, int days)
        : AsyncView(scope, QStringLiteral("journal"), kShowLastResult, 2.5) {
        setObjectName(QStringLiteral("journalTrades"));
        // Owned by the tab and not by the list, because content() may build a new list for each
        // result while the model and its digits stay.
        m_model = new JournalTradesModel(this);
        m_model->setDigits(digitsBySymbol(m_scope.read(quotesProvider)));
        // The digits are read once above and then kept up to date here. A row's sheet takes them
        // from the model at the moment of the click.
        m_quotes = m_scope.listen(select(quotesProvider, &digitsBySymbol),
                                  [this](const QHash<QString, int>& d) { m_model->setDigits(d); });
        for (const QKeySequence& key :
             {QKeySequence(Qt::Key_F5), QKeySequence(QKeySequence::Refresh)}) {
            auto* shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] { refreshJournal(m_scope); });
        }
        // Comes last because content() needs m_model, and a result may already be there when
        // following starts.
        follow(journalTradesProvider(days));
    }

protected:
    void retry() override { m_scope.invalidate(journalTradesProvider); }

    QWidget* content(const JournalTrades& trades) override {
        // A null list and an empty one are treated alike.
        if (!trades || trades->empty()) {
            auto* note = new EmptyNote(QStringLiteral("No closed trades in this period yet."));
            note->setObjectName(QStringLiteral("journalEmpty"));
            return note;
        }
        auto* list = new QListView;
        list->setObjectName(QStringLiteral("journalTradeList"));
        list->setFrameShape(QFrame::NoFrame);
        list->setUniformItemSizes(true);
        // Rows are laid out 200 at a time between events, so a long history does not block the
        // window: 1000 trades take five passes.
        list->setLayoutMode(QListView::Batched);
        list->setBatchSize(200);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setMouseTracking(true);
        list->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        list->setItemDelegate(new JournalTradeDelegate(list));
        // The model is filled before it is attached, so the new list sees the finished rows at
        // once and not first those of an earlier result.
        m_model->setTrades(trades);
        list->setModel(m_model);
        // The list is the context object, so the connection ends with it. The row is looked up
        // again through trade(), which gives nullptr if it no longer exists, and then no sheet
        // opens.
        QObject::connect(list, &QListView::clicked, list, [this, list](const QModelIndex& index) {
            if (const JournalTrade* t = m_model->trade(index.row()))
                showEntrySheet(list, m_scope, *t, m_model->digitsOf(t->symbol));
        });
        return list;
    }

private:
    JournalTradesModel* m_model = nullptr;
    Subscription m_quotes;
};

}  // namespace

QWidget* makeJournalTrades(Scope& scope, int days) {
    return new TradesTab(scope, days);
}

}  // namespace ov
