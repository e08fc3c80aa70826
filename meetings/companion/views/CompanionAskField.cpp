#include "meetings/companion/views/CompanionAskField.h"

#include "design/L10n.h"
#include "dictation/bar/views/BarPaint.h"
#include "meetings/companion/CompanionPalette.h"
#include "meetings/companion/views/CompanionColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace tollvane {

namespace {

QString fieldText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingCompanion"), QString::fromUtf8(english));
}

// The send button: an upward arrow in the field's fill on a disc of ink.
class SendDisc final : public QPushButton {
public:
    explicit SendDisc(QWidget* parent)
        : QPushButton(parent)
    {
        setFixedSize(26, 26);
        setFlat(true);
    }
    QColor disc, arrow;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QRectF(rect()));
        QPen pen(arrow, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF c = QRectF(rect()).center();
        p.drawLine(QPointF(c.x(), c.y() + 5), QPointF(c.x(), c.y() - 5));
        p.drawLine(QPointF(c.x() - 4, c.y() - 1), QPointF(c.x(), c.y() - 5));
        p.drawLine(QPointF(c.x() + 4, c.y() - 1), QPointF(c.x(), c.y() - 5));
    }
};

} // namespace

CompanionAskField::Style CompanionAskField::Style::forScheme(bool dark)
{
    const CompanionPalette& pal = CompanionPalette::forScheme(dark);
    Style s;
    s.canvasField = pal.field;
    s.fieldBorder = pal.fieldBorder;
    s.ink = pal.ink;
    s.soft = pal.soft;
    s.faint = pal.faint;
    s.hover = pal.hover;
    s.live = pal.live;
    s.rec = pal.rec;
    s.plate = pal.plate;
    s.plateMe = pal.plateMe;
    return s;
}

CompanionAskField::CompanionAskField(QWidget* parent)
    : QWidget(parent)
    , m_style(Style::forScheme(false))
{
    setObjectName(QStringLiteral("companionAskField"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 4, 0);
    row->setSpacing(6);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("companionAskText"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(fieldText("meeting_companion.footer_ask_anything", "Ask anything"));
    m_edit->setFont(BarPaint::font(13, QFont::Normal));
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_send = new SendDisc(this);
    m_send->setObjectName(QStringLiteral("companionAskSend"));
    const QString sendText = fieldText("meeting_companion.footer_send", "Send");
    m_send->setToolTip(sendText);
    m_send->setAccessibleName(sendText);
    m_send->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_send);
    const QString recap = fieldText("meeting_companion.ask_what_did_i_miss", "What did I miss?");
    m_recap = new QPushButton(recap, this);
    m_recap->setObjectName(QStringLiteral("companionAskRecap"));
    m_recap->setToolTip(recap);
    m_recap->setAccessibleName(recap);
    m_recap->setCursor(Qt::PointingHandCursor);
    m_recap->setFixedHeight(26);
    m_recap->setFont(BarPaint::font(12, QFont::Medium));
    row->addWidget(m_recap);
    connect(m_edit, &QLineEdit::returnPressed, this, &CompanionAskField::runSend);
    connect(m_edit, &QLineEdit::textEdited, this, &CompanionAskField::textEdited);
    connect(m_send, &QPushButton::clicked, this, &CompanionAskField::runSend);
    connect(m_recap, &QPushButton::clicked, this, &CompanionAskField::whatDidIMiss);
    setPlan(m_plan);
    restyle();
}

void CompanionAskField::setStyle(const Style& style)
{
    m_style = style;
    restyle();
}

void CompanionAskField::setPlan(const CompanionFooterPlan& plan)
{
    m_plan = plan;
    const bool send = plan.fieldAction == CompanionFooterPlan::FieldAction::send;
    m_send->setVisible(send);
    m_recap->setVisible(!send);
}

bool CompanionAskField::showsSendButton() const
{
    return !m_send->isHidden();
}

QString CompanionAskField::text() const
{
    return m_edit->text();
}

void CompanionAskField::setText(const QString& text)
{
    if (text != m_edit->text())
        m_edit->setText(text);
}

bool CompanionAskField::isEmpty() const
{
    return m_edit->text().trimmed().isEmpty();
}

void CompanionAskField::runSend()
{
    if (isEmpty())
        return;
    emit send(m_edit->text());
}

void CompanionAskField::restyle()
{
    setFixedHeight(int(m_style.height));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; "
                                         "selection-background-color: %2; }")
                              .arg(CompanionColors::css(m_style.ink), CompanionColors::css(m_style.plateMe)));
    QPalette placeholder = m_edit->palette();
    placeholder.setColor(QPalette::PlaceholderText, CompanionColors::color(m_style.faint));
    m_edit->setPalette(placeholder);
    m_recap->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 13px; "
                                          "padding: 0 10px; } QPushButton:hover { background: %3; }")
                               .arg(CompanionColors::css(m_style.ink), CompanionColors::css(m_style.plate), CompanionColors::css(m_style.plateMe)));
    auto* disc = static_cast<SendDisc*>(m_send);
    disc->disc = CompanionColors::color(m_style.ink);
    disc->arrow = CompanionColors::color(m_style.canvasField);
    disc->update();
    update();
}

bool CompanionAskField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update(); // the border follows the focus
    return QWidget::eventFilter(watched, event);
}

void CompanionAskField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(CompanionColors::color(m_style.canvasField));
    p.drawRoundedRect(box, radius, radius);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(CompanionColors::color(m_edit->hasFocus() ? m_style.ink : m_style.fieldBorder), 1));
    p.drawRoundedRect(box, radius, radius);
}

CompanionConsentLine::CompanionConsentLine(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("meetingCompanionConsent"));
    setFixedHeight(22);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_text = new QLabel(this);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setFont(BarPaint::font(11, QFont::Normal));
    m_link = new QPushButton(fieldText("meeting_companion.footer_learn_more", "Learn more"), this);
    m_link->setObjectName(QStringLiteral("meetingCompanionLearnMore"));
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    QFont link = BarPaint::font(11, QFont::Normal);
    link.setUnderline(true);
    m_link->setFont(link);
    row->addStretch(1);
    row->addWidget(m_text);
    row->addWidget(m_link);
    row->addStretch(1);
    connect(m_link, &QPushButton::clicked, this, &CompanionConsentLine::learnMore);
}

void CompanionConsentLine::setText(const QString& text)
{
    m_text->setText(text);
}

QString CompanionConsentLine::text() const
{
    return m_text->text();
}

void CompanionConsentLine::setFaint(const QString& colorText)
{
    const QString css = QStringLiteral("color: %1; background: transparent; border: none; padding: 0;")
                            .arg(CompanionColors::css(colorText));
    m_text->setStyleSheet(css);
    m_link->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(css));
}

} // namespace tollvane
