#include "tasks/views/ActionItemReviewOverlay.h"

#include "tasks/ActionItem.h"
#include "tasks/views/TaskCardPieces.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tollvane {

ActionItemReviewOverlay::ActionItemReviewOverlay(Inputs inputs, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("actionItemReviewOverlay"));
    hide();
    connect(m_in.model, &ActionItemReviewModel::sessionChanged, this, &ActionItemReviewOverlay::follow);
    follow();
}

void ActionItemReviewOverlay::follow()
{
    const std::optional<ActionItemReviewSession>& session = m_in.model->session();
    const bool showing = session && session->position >= 0 && session->position < session->queue.size();
    const std::optional<std::pair<QString, int>> shown
        = showing ? std::optional(std::pair(session->queue[session->position].id, session->position)) : std::nullopt;
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (!m_card && showing) {
        // Where the keyboard was when the review opened: it goes back there when the review closes.
        QWidget* focused = QApplication::focusWidget();
        m_returnFocus = focused && !isAncestorOf(focused) && focused->window() == window() ? focused : nullptr;
    }
    const bool cardHasKeys = m_card && (m_card->hasFocus() || m_card->isAncestorOf(QApplication::focusWidget()));
    if (!showing && cardHasKeys) {
        // The card goes: the keyboard returns before Qt hands it to whatever comes next in the window.
        if (m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled())
            m_returnFocus->setFocus(Qt::OtherFocusReason);
        else if (parentWidget())
            parentWidget()->setFocus(Qt::OtherFocusReason);
    }
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    if (!showing) {
        m_returnFocus = nullptr;
        hide();
        return;
    }
    const SourcedTask task = session->queue[session->position];
    ActionItemReviewModel* model = m_in.model;
    ActionItemReviewCard::Inputs in;
    in.task = task;
    in.counter = QString(ActionItemReviewCopy::text(ActionItemReviewCopy::Entry::counter))
                     .replace(QLatin1String("%1$d"), QString::number(session->position + 1))
                     .replace(QLatin1String("%2$d"), QString::number(session->queue.size()));
    in.sourceDetail = m_in.sourceDetail ? m_in.sourceDetail(task) : std::nullopt;
    in.zone = m_in.zone;
    in.loadQuotes = m_in.loadQuotes;
    in.onClose = [model] { model->setSession(std::nullopt); };
    in.onMarkDone = [this, model, task] {
        if (m_in.onMarkDone)
            m_in.onMarkDone(task);
        model->next();
    };
    in.onChangeDate = [this, model, task](const QString& day) {
        if (m_in.onRewrite)
            m_in.onRewrite(task, [day](const QString& line) { return ActionItemReview::redatedLine(line, day); });
        model->next();
    };
    in.onDismiss = [this, model, task] {
        const QString today = ActionItem::completionDay(QDateTime::currentDateTime(), m_in.zone);
        if (m_in.onRewrite)
            m_in.onRewrite(task, [today](const QString& line) { return ActionItemReview::cancelledLine(line, today); });
        model->next();
    };
    m_card = new ActionItemReviewCard(std::move(in), m_scheme, this);
    m_card->installEventFilter(this);
    place();
    show();
    raise();
    m_card->show();
}

bool ActionItemReviewOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The quotes arrive after the card shows and make it taller.
    if (watched == m_card && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        place();
    return QWidget::eventFilter(watched, event);
}

void ActionItemReviewOverlay::place()
{
    if (!m_card)
        return;
    const int height = m_card->heightForWidth(600) > 0 ? m_card->heightForWidth(600) : m_card->sizeHint().height();
    const QRect at((width() - 600) / 2, std::max(0, (this->height() - 90 - height) / 2), 600, height);
    if (m_card->geometry() != at)
        m_card->setGeometry(at);
    update();
}

void ActionItemReviewOverlay::resizeEvent(QResizeEvent*)
{
    place();
}

void ActionItemReviewOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.6 * 255)));
    if (m_card)
        TaskCardPaint::card(p, QRectF(m_card->geometry()), QuietPal(m_scheme));
}

void ActionItemReviewOverlay::mousePressEvent(QMouseEvent* event)
{
    if (m_card && m_card->geometry().contains(event->position().toPoint()))
        return;
    m_in.model->setSession(std::nullopt);
}

} // namespace tollvane
