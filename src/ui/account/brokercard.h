#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

#include "data/account.h"
#include "platform/urlopener.h"
#include "reactive/reactive.h"
#include "ui/common/longpress.h"
#include "ui/common/ovicon.h"
#include "ui/common/ovtappable.h"
#include "ui/common/urlopening.h"

namespace ov {

class LogoLoader;

// The links of the broker card. Each gives an empty URL when the value makes no link of its
// own kind: nothing outside the value's own scheme ever opens.
// "mailto:" with the address as its path, so a "?" in it cannot add parameters.
QUrl brokerMailUrl(const QString& email);
// "tel:" with only the digits and "+" of the number.
QUrl brokerPhoneUrl(const QString& phone);
// An http or https address as given; anything else with "https://" in front.
QUrl brokerWebUrl(const QString& website);
// A maps search for the address in the query parameter "q".
QUrl brokerMapsUrl(const QString& address);

// The name the card shows: the information's "name", else the broker, else "Your broker".
QString brokerDisplayName(const Me& me);

// One row of the card: icon, label over value, an open-in-new mark when it links somewhere.
// A tap opens the link; a long press or a right click copies the value.
class BrokerRow : public OvTappable {
    Q_OBJECT
public:
    BrokerRow(OvIcon icon, const QString& label, const QString& value, const QUrl& link,
              QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    const QString& value() const { return m_value; }
    const QUrl& link() const { return m_link; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void openRequested(const QUrl& link);
    void copyRequested(const QString& label, const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void tap() override;

private:
    QRectF valueRect(qreal width) const;

    OvIcon m_icon;
    QString m_label;
    QString m_value;
    QUrl m_link;
    LongPress m_hold;  // once held, the release opens nothing
};

// Who the account's broker is and how to reach it.
class BrokerCard : public QWidget {
    Q_OBJECT
public:
    explicit BrokerCard(const Me& me, QWidget* parent = nullptr);

    QList<BrokerRow*> rows() const { return m_rows; }
    BrokerRow* row(const QString& label) const;
    // The tile's letter when no logo is shown.
    const QString& initial() const { return m_initial; }
    bool showsLogo() const { return !m_logo.isNull(); }
    const QString& displayName() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open(const QUrl& link);
    void copy(const QString& label, const QString& value);

    QString m_name;
    QString m_initial;
    QImage m_logo;
    LogoLoader* m_loader = nullptr;
    QWidget* m_header = nullptr;
    QList<BrokerRow*> m_rows;
};

}  // namespace ov
