/*
 * Builds a card of broker details from an account record: a header, a row for the server and for
 * each contact that is filled in, then a note or a risk box where they apply. The link functions
 * turn raw contact text into URLs and return an empty QUrl when they can't; a row takes that
 * emptiness to mean plain text with no tap action. Rows don't act themselves: they emit
 * openRequested or copyRequested, and the card opens the link or fills the clipboard. A logo
 * arrives later by signal, and until then the header paints the broker's initial.
 */
#include "ui/account/brokercard.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

#include "data/logoloader.h"
#include "ui/common/metrics.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/scopeof.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"

namespace ov {

namespace {

constexpr qreal kIcon = 19;
constexpr qreal kTile = 34;

const QString kMapsSearch = QStringLiteral("https://maps.apple.com/");

OvText labelStyle(const OvColors& c) {
    return text::microStrongTightCaps(c.text2);
}

// The 1.35 line factor matters to valueRect(), which multiplies this style's line height by the
// number of wrapped lines.
OvText valueStyle(const QColor& colour) {
    return text::label.lines(1.35)(colour);
}

// The logo tile and the broker's name, a hairline under them.
class BrokerHeader : public QWidget {
public:
    // Keeps a pointer to the card rather than copies of its name and initial, and reads both at
    // paint time, so the card must outlive the header.
    BrokerHeader(const BrokerCard* card, QWidget* parent) : QWidget(parent), m_card(card) {
        setObjectName(QStringLiteral("brokerHeader"));
        // 34 for the tile plus 14 above and below gives 62; paintEvent() centres the tile in that
        // height.
        setFixedHeight(int(kTile + 2 * 14));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
    }
    // A null image brings the initial back, since paintEvent() chooses by isNull().
    void setLogo(const QImage& logo) {
        m_logo = logo;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF tile(kPagePad, (height() - kTile) / 2, kTile, kTile);
        paintBox(p, tile, 9, c.accentSoft, Qt::transparent);
        if (!m_logo.isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(tile, 9, 9);
            // The rounded clip is for the logo alone; without the save and restore it would also
            // cut off the name and the hairline.
            p.save();
            p.setClipPath(clip);
            // Fits the whole logo inside the tile and centres it, so the soft background shows at
            // the sides it leaves free: a 200 by 100 image becomes 34 by 17.
            const QSizeF fit = QSizeF(m_logo.size()).scaled(tile.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(tile.center() - QPointF(fit.width() / 2, fit.height() / 2), fit),
                        m_logo);
            p.restore();
        } else {
            drawTextLine(p, tile, Qt::AlignCenter, text::rowBold(c.accentText), m_card->initial());
        }
        const qreal x = tile.right() + 12;
        drawTextLine(p, QRectF(x, 0, width() - x - kPagePad, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text::rowStrong(c.text),
                     m_card->displayName());
        p.fillRect(QRectF(0, height() - 1, width(), 1), c.hairline);
    }

private:
    const BrokerCard* m_card;
    QImage m_logo;
};

// The broker's risk warning in a box bordered in the warning colour.
class RiskBox : public QWidget {
public:
    // The labels are created without a parent; adding them to the column makes this box their
    // owner.
    RiskBox(const QString& text, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("brokerRisk"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 12);
        column->setSpacing(6);
        column->addWidget(new OvLabel(QStringLiteral("RISK WARNING"), [](const OvColors& c) {
            return text::microBoldTightCaps(c.warning);
        }));
        auto* body =
            new OvLabel(text, [](const OvColors& c) { return text::noteParagraph(c.text); });
        body->setObjectName(QStringLiteral("brokerRiskText"));
        body->setWordWrap(true);
        column->addWidget(body);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the edge on pixel centres, where an antialiased one-pixel line
        // stays sharp and inside the widget.
        paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, c.raised,
                 withOpacity(c.warning, 0.5));
    }
};

}  // namespace

// ---- links

QUrl brokerMailUrl(const QString& email) {
    // Surrounding spaces are dropped for the link only; the row still shows and copies the text as
    // given.
    const QString address = email.trimmed();
    if (address.isEmpty()) return {};
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // Decoded: a "?" or "&" stays part of the address, encoded, never a query.
    url.setPath(address, QUrl::DecodedMode);
    return url.isValid() ? url : QUrl();
}

// Keeps ASCII digits and plus signs and drops the rest, so "+12 (34) 56-78" becomes tel:+12345678.
// Text without either, such as "n/a", gives an empty URL and so a row that can be copied but not
// opened.
QUrl brokerPhoneUrl(const QString& phone) {
    QString digits;
    for (const QChar ch : phone)
        if ((ch >= u'0' && ch <= u'9') || ch == u'+') digits += ch;
    if (digits.isEmpty()) return {};
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(digits);
    return url;
}

QUrl brokerWebUrl(const QString& website) {
    const QString text = website.trimmed();
    if (text.isEmpty()) return {};
    const auto web = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
    };
    // Strict mode rejects malformed text instead of repairing it, so a website entry with a space
    // inside gets no link.
    const QUrl given(text, QUrl::StrictMode);
    if (web(given)) return given;
    // A scheme of its own ("javascript:", "file:", "mailto:") is never a web page; a colon
    // before digits is a port ("example.com:8080").
    static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d)"));
    if (otherScheme.match(text).hasMatch()) return {};
    const QUrl https(QStringLiteral("https://") + text, QUrl::StrictMode);
    return web(https) ? https : QUrl();
}

QUrl brokerMapsUrl(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty()) return {};
    QUrl url(kMapsSearch);
    // Encoding the address first keeps "&", "#" and "+" inside the search text: "A & B" becomes
    // q=A%20%26%20B, still a single parameter.
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(text)),
                 QUrl::StrictMode);
    return url;
}

// The published name wins over the account's own broker field, and the fixed text is used when
// both are empty. A name made of spaces counts as present, which is why the card's initial has a
// fallback of its own.
QString brokerDisplayName(const Me& me) {
    const QString name = me.brokerInfo.value(u"name");
    if (!name.isEmpty()) return name;
    if (!me.broker.isEmpty()) return me.broker;
    return QStringLiteral("Your broker");
}

// ---- BrokerRow

BrokerRow::BrokerRow(OvIcon icon, const QString& label, const QString& value, const QUrl& link,
                     QWidget* parent)
    : OvTappable(false, parent)
    , m_icon(icon)
    , m_label(label)
    , m_value(value)
    , m_link(link)
    , m_hold(this, [this] { emit copyRequested(m_label, m_value); }) {
    setObjectName(QStringLiteral("brokerRow"));
    setText(value);
    // The label is the accessible name and the value its description, so a screen reader can tell
    // rows with similar values apart.
    setAccessibleName(label);
    setAccessibleDescription(value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (!m_link.isEmpty()) setCursor(Qt::PointingHandCursor);
    setToolTip(m_link.isEmpty() ? QString() : m_link.toString());
    repaintOnThemeChange(this);
}

// Gives the box of the wrapped value, shared by heightForWidth() and paintEvent() so that
// measuring and drawing agree. A linked row gives up 22 pixels at the right, 14 for the open icon
// and 8 for the gap.
QRectF BrokerRow::valueRect(qreal width) const {
    const qreal x = kPagePad + kIcon + 14;
    const qreal right = width - kPagePad - (m_link.isEmpty() ? 0 : 14 + 8);
    // The colour is irrelevant here; only the font and the line height are used.
    const OvText style = valueStyle(Qt::black);
    const QFontMetricsF metrics(style.font);
    // The height of 10000 leaves room for any realistic number of lines, and the minimum width of
    // 40 keeps the box usable in a very narrow row.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max<qreal>(40, right - x), 10000),
                                               Qt::TextWordWrap | Qt::AlignLeft, m_value);
    // Turns the measured height into a line count, at least one even for an empty value, then
    // applies the style's own line height. With a font spacing of 16, a height of 32 is two lines;
    // at a style line height of 18 the box is 36 high.
    const qreal lines = std::max<qreal>(1, std::round(bounds.height() / metrics.lineSpacing()));
    return QRectF(x, 12 + 15, std::max<qreal>(40, right - x), lines * style.lineHeight());
}

int BrokerRow::heightForWidth(int width) const {
    // The value starts at 27 and has 12 below it, so a box 36 high gives a row of 75. Rounding up
    // avoids cutting off a fraction of a pixel.
    return int(std::ceil(valueRect(width).bottom() + 12));
}

QSize BrokerRow::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

QSize BrokerRow::minimumSizeHint() const {
    return QSize(160, 58);
}

void BrokerRow::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only a linked row shows the pressed fill, as a tap on the others does nothing.
    if (isDown() && !m_link.isEmpty()) p.fillRect(rect(), c.raised);
    paintOvIcon(p, QRectF(kPagePad, 14, kIcon, kIcon), m_icon, c.text2);
    const qreal x = kPagePad + kIcon + 14;
    // Upper case is for painting only; m_label keeps its spelling for row() and for the copy
    // message.
    drawTextLine(p, QRectF(x, 10, width() - x - kPagePad, 15), Qt::AlignLeft | Qt::AlignVCenter,
                 labelStyle(c), m_label.toUpper());
    const QRectF value = valueRect(width());
    const OvText style = valueStyle(m_link.isEmpty() ? c.text : c.accentText);
    p.setFont(style.font);
    p.setPen(style.color);
    p.drawText(value, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_value);
    if (!m_link.isEmpty())
        paintOvIcon(p, QRectF(width() - kPagePad - 14, (height() - 14) / 2, 14, 14),
                    OvIcon::openNew, c.muted);
    p.fillRect(QRectF(0, height() - 1, width(), 1), c.hairline);
    if (showsFocusRing()) paintFocusRing(p, rect(), 8);
}

void BrokerRow::mousePressEvent(QMouseEvent* event) {
    // Forgets an earlier hold whose release never reached tap(); otherwise the next ordinary tap
    // would be swallowed.
    m_hold.clearHeld();
    if (event->button() == Qt::LeftButton) m_hold.start();
    OvTappable::mousePressEvent(event);
}

void BrokerRow::mouseReleaseEvent(QMouseEvent* event) {
    // The timer is stopped before the base class handles the release, so a hold can't fire once
    // the button is up.
    m_hold.stop();
    OvTappable::mouseReleaseEvent(event);
}

void BrokerRow::contextMenuEvent(QContextMenuEvent* event) {
    // Ends a hold still running, so one gesture that also raises a context menu doesn't copy
    // twice.
    m_hold.stop();
    emit copyRequested(m_label, m_value);
    event->accept();
}

void BrokerRow::tap() {
    // A hold has already copied the value, so the tap that ends it is used up here and doesn't
    // open the link as well.
    if (m_hold.held()) {
        m_hold.clearHeld();
        return;
    }
    if (!m_link.isEmpty()) emit openRequested(m_link);
}

// ---- BrokerCard

BrokerCard::BrokerCard(const Me& me, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("brokerCard"));
    m_name = brokerDisplayName(me);
    const QString trimmed = m_name.trimmed();
    m_initial = trimmed.isEmpty() ? QStringLiteral("B") : trimmed.left(1).toUpper();

    // Has no parent yet; it is handed to the OvCard further down, once its column is filled.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new BrokerHeader(this, body);
    column->addWidget(header);

    const BrokerInfo& info = me.brokerInfo;
    // Creates a row, wires both of its signals to the card and records it for row(). It captures
    // locals by reference, so it must not be kept beyond the constructor; the connected lambdas
    // hold only the card.
    const auto add = [&](OvIcon icon, const QString& label, const QString& value,
                         const QUrl& link) {
        auto* r = new BrokerRow(icon, label, value, link, body);
        connect(r, &BrokerRow::openRequested, this, [this](const QUrl& url) { open(url); });
        connect(r, &BrokerRow::copyRequested, this,
                [this](const QString& l, const QString& v) { copy(l, v); });
        m_rows.append(r);
        column->addWidget(r);
    };
    // The server row is present even when the server is unknown, with a dash as its value. Its
    // empty link makes it copy-only, like the licence row.
    add(OvIcon::server, QStringLiteral("Server"),
        me.server.isEmpty() ? QStringLiteral("—") : me.server, {});
    const QString email = info.value(u"email");
    const QString phone = info.value(u"phone");
    if (!email.isEmpty())
        add(OvIcon::mail, QStringLiteral("Support email"), email, brokerMailUrl(email));
    if (!phone.isEmpty())
        add(OvIcon::phone, QStringLiteral("Support phone"), phone, brokerPhoneUrl(phone));
    if (const QString site = info.value(u"website"); !site.isEmpty())
        add(OvIcon::globe, QStringLiteral("Website"), site, brokerWebUrl(site));
    if (const QString address = info.value(u"address"); !address.isEmpty())
        add(OvIcon::place, QStringLiteral("Registered address"), address, brokerMapsUrl(address));
    if (const QString licence = info.value(u"licence"); !licence.isEmpty())
        add(OvIcon::badge, QStringLiteral("Licence"), licence, {});

    auto* extra = new QVBoxLayout;
    extra->setContentsMargins(int(kPagePad), 12, int(kPagePad), 14);
    extra->setSpacing(12);
    // One contact, email or phone, is enough to leave the note out; a website or an address
    // doesn't count.
    if (email.isEmpty() && phone.isEmpty()) {
        auto* note = new OvLabel(
            QStringLiteral("Your broker hasn't published support contacts yet."),
            [](const OvColors& c) { return text::body(c.text2); }, body);
        note->setObjectName(QStringLiteral("brokerNoContacts"));
        note->setWordWrap(true);
        extra->addWidget(note);
    }
    if (const QString risk = info.value(u"risk"); !risk.isEmpty())
        extra->addWidget(new RiskBox(risk, body));
    // Adding the layout hands it to the column. An empty one would still take up its margins, and
    // since nothing owns it yet it is deleted here.
    if (extra->count() > 0)
        column->addLayout(extra);
    else
        delete extra;

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new OvCard(body));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    const QString logo = info.value(u"logo");
    if (!logo.isEmpty()) {
        m_loader = new LogoLoader(this);
        // The guarded pointer turns null if the header is destroyed before the image arrives.
        QPointer<BrokerHeader> tile(header);
        connect(m_loader, &LogoLoader::loaded, this,
                [this, tile](const QString&, const QImage& image) {
                    // A logo that cannot be had leaves the letter.
                    m_logo = image;
                    if (tile) tile->setLogo(image);
                });
        // Called after the connection is made, so a result delivered at once isn't missed.
        m_loader->load(logo);
    }
}

// Matches the label exactly, case included, as given when the row was added: "Support email", not
// the capitals on screen. A contact that wasn't filled in has no row and gives nullptr.
BrokerRow* BrokerCard::row(const QString& label) const {
    for (BrokerRow* r : m_rows)
        if (r->label() == label) return r;
    return nullptr;
}

// Draws nothing itself; the child widgets paint what is seen.
void BrokerCard::paintEvent(QPaintEvent*) {}

void BrokerCard::open(const QUrl& link) {
    Scope* scope = findScope(this);
    // The opener comes from the scope when the card sits in one, which lets a scope substitute its
    // own; otherwise the desktop one is used.
    const std::shared_ptr<UrlOpener> opener =
        scope ? scope->read(urlOpenerProvider) : std::make_shared<DesktopUrlOpener>();
    // A missing opener is treated like one that failed: the user gets the message in both cases.
    if (!opener || !opener->open(link))
        toast(this, QStringLiteral("Couldn't open that on this phone."), true);
}

// Copies the value exactly as the row holds it and names the label in the message, as in "Website
// copied".
void BrokerCard::copy(const QString& label, const QString& value) {
    QGuiApplication::clipboard()->setText(value);
    toast(this, label + QStringLiteral(" copied"));
}

}  // namespace ov
