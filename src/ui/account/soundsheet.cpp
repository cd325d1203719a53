/*
 * Builds the "Trade sounds" sheet and the short text that sums up its settings. A flipped switch
 * is shown at once and then written to the preferences through the scope's notifier; the sheet
 * also listens to those preferences, and follow() sets both switches from what is stored. The test
 * buttons run apart from that path: test() plays one sound, keeps the outcome in m_text and
 * m_failed, and showMessage() draws those two, after a test and again on a theme change.
 */
#include "ui/account/soundsheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "state/prefs.h"
#include "ui/account/accountpages.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovswitch.h"
#include "ui/common/scopeof.h"
#include "ui/common/scrollingsheet.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"

namespace ov {

bool soundsSilent(const UiPrefs& prefs) {
    const Json& chart = prefs.chart();
    // A chart value that is not an object, or a missing key, ends up as end(). The type is checked
    // before get<bool>(), which throws on other types, so a stored 1 or "true" counts as false.
    const auto silent = chart.is_object() ? chart.find("sounds_silent") : chart.end();
    return silent != chart.end() && silent->is_boolean() && silent->get<bool>();
}

QString soundSummary(const UiPrefs& prefs) {
    // Off wins: with sounds off the silent setting is not mentioned, even when it is stored as
    // true.
    if (!prefs.sounds()) return QStringLiteral("Off");
    return soundsSilent(prefs) ? QStringLiteral("On · also on silent") : QStringLiteral("On");
}

void showSoundSheet(QWidget* context) {
    Scope* scope = findScope(context);
    if (!scope) return;
    // The builder and the sheet keep the scope by address, so the scope has to outlive the sheet.
    const SheetBuilder<bool> builder = [scope](const SheetRef<bool>&) {
        return new SoundSheet(*scope);
    };
    showOvSheet<bool>(context, builder);
}

namespace {

// A title over a subtitle, with the switch at the end.
QHBoxLayout* switchLine(const QString& title, const QString& subtitle, OvSwitch* toggle) {
    // The texts take all the spare width (stretch 1), which keeps the switch at the far edge
    // however short the subtitle is.
    auto* line = new QHBoxLayout;
    line->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new OvLabel(title, [](const OvColors& c) { return text::rowStrong(c.text); }));
    auto* sub = new OvLabel(subtitle, [](const OvColors& c) { return text::noteCompact(c.text2); });
    sub->setWordWrap(true);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return line;
}

}  // namespace

SoundSheet::SoundSheet(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("SoundSheet"));
    QVBoxLayout* column =
        sheetScaffold(this, QStringLiteral("Trade sounds"), insetSheet(14)).column;

    m_sounds = new OvSwitch([this](bool on) {
        m_sounds->setOn(on);
        m_scope.notifier(prefsProvider).setSounds(on);
    });
    m_sounds->setObjectName(QStringLiteral("soundsOn"));
    m_sounds->setAccessibleName(QStringLiteral("Trade sounds"));
    m_silent = new OvSwitch([this](bool on) {
        m_silent->setOn(on);
        // Every other chart preference kept, those still loading too.
        m_scope.notifier(prefsProvider).updateChart([on](const Json& chart) -> std::optional<Json> {
            // The map arrives const, so a copy is edited and handed back; a null map becomes an
            // object on this write.
            Json next = chart;
            next["sounds_silent"] = on;
            return next;
        });
    });
    m_silent->setObjectName(QStringLiteral("soundsSilent"));
    m_silent->setAccessibleName(QStringLiteral("Play when the phone is on silent"));
    column->addLayout(switchLine(QStringLiteral("Trade sounds"),
                                 QStringLiteral("One sound for fills, one for closes, one for "
                                                "rejected orders."),
                                 m_sounds));
    column->addLayout(switchLine(QStringLiteral("Play when the phone is on silent"),
                                 QStringLiteral("Trade sounds ignore the ring/silent switch. Music "
                                                "may pause briefly."),
                                 m_silent));

    column->addWidget(sheetCaption(QStringLiteral("TEST"), nullptr));
    auto* tests = new QHBoxLayout;
    tests->setSpacing(8);
    // The task test() returns is dropped: QCoro starts it on the call and it runs to its end
    // alone. Equal stretch lets the three buttons share the row.
    auto button = [this, tests](const QString& label, TradeSound sound, const QString& name) {
        auto* b = new OvButton(
            label, [this, sound] { test(sound); }, BtnKind::ghost);
        b->setObjectName(name);
        b->setButtonHeight(42);
        tests->addWidget(b, 1);
        return b;
    };
    m_fill = button(QStringLiteral("Fill"), TradeSound::fill, QStringLiteral("testFill"));
    m_close = button(QStringLiteral("Close"), TradeSound::close, QStringLiteral("testClose"));
    m_rejected =
        button(QStringLiteral("Rejected"), TradeSound::error, QStringLiteral("testRejected"));
    column->addLayout(tests);

    // Selectable, so a failure can be copied into a support request.
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("soundTestMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_message->hide();
    column->addWidget(m_message);
    // This is a plain QLabel whose colour is fixed in its style sheet, so a theme change has to
    // apply it anew.
    connect(&OvContext::instance(), &OvContext::themeChanged, m_message, [this] { showMessage(); });

    // The direct follow() fills the switches from the stored values without waiting for a change.
    // Both calls stay last, since follow() uses switches that must exist by then.
    m_prefsSub = m_scope.listen(prefsProvider, [this](const auto&) { follow(); });
    follow();
}

OvButton* SoundSheet::testButton(TradeSound sound) const {
    switch (sound) {
        case TradeSound::fill:
            return m_fill;
        case TradeSound::close:
            return m_close;
        case TradeSound::error:
            return m_rejected;
    }
    // Reached only by a value outside the three cases. With no default case, compilers can warn
    // when a new sound is not handled.
    return nullptr;
}

QString SoundSheet::testMessage() const {
    return m_text;
}

void SoundSheet::follow() {
    const UiPrefs prefs = m_scope.notifier(prefsProvider).cur();
    m_sounds->setOn(prefs.sounds());
    m_silent->setOn(soundsSilent(prefs));
}

QCoro::Task<> SoundSheet::test(TradeSound sound) {
    // The sheet can be closed while the sound plays; the pointer then reads null and no member is
    // touched after the wait.
    const QPointer<SoundSheet> self(this);
    co_await Sounds::play(sound, true);
    if (!self) co_return;
    m_failed = Sounds::lastError.has_value();
    m_text = m_failed ? *Sounds::lastError
                      : QStringLiteral("Played ") + tradeSoundName(sound) +
                            QStringLiteral(
                                ". If you heard nothing, check the volume and silent "
                                "switch.");
    showMessage();
}

void SoundSheet::showMessage() {
    // Before the first test there is no text, so a theme change leaves the label hidden.
    if (m_text.isEmpty()) return;
    const OvColors& c = OvContext::colors();
    const OvText style = text::bodyCompact(m_failed ? c.down : c.text2);
    m_message->setFont(style.font);
    // The colour is written with its alpha (#AARRGGBB), so a translucent theme colour is kept.
    m_message->setStyleSheet(QStringLiteral("QLabel{color:%1;background:transparent;}")
                                 .arg(style.color.name(QColor::HexArgb)));
    m_message->setText(m_text);
    m_message->show();
}

}  // namespace ov
