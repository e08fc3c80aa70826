#include "tasks/views/ActionItemCreateOverlay.h"

#include "tasks/views/TaskCardPieces.h"

#include <QMouseEvent>
#include <QPainter>

namespace tollvane {

ActionItemCreateOverlay::ActionItemCreateOverlay(Inputs inputs, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("actionItemCreateOverlay"));
    hide();
    connect(m_in.model, &ActionItemCreateModel::changed, this, &ActionItemCreateOverlay::follow);
    follow();
}

void ActionItemCreateOverlay::follow()
{
    const std::optional<int> session
        = m_in.model->dialog() ? std::optional(m_in.model->dialog()->id) : std::optional<int> {};
    if (session == m_session)
        return;
    m_session = session;
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
    }
    if (!session) {
        hide();
        return;
    }
    // Once per opening: typing in the dialog never reloads them.
    const QDateTime openedAt = QDateTime::currentDateTime();
    ActionItemCreateDialogView::Inputs in;
    in.model = m_in.model;
    in.savesTo = m_in.savesTo;
    in.assigneeSuggestions = m_in.assigneeSuggestions ? m_in.assigneeSuggestions() : QStringList {};
    if (m_in.noteCandidates) {
        NoteMatcher matcher = m_in.noteCandidates();
        in.noteMatches = [matcher, openedAt](const QString& query) { return matcher(query, openedAt); };
    }
    in.today = openedAt;
    in.zone = m_in.zone;
    in.onCreate
        = [this] { m_in.model->submit(m_in.lineCounts ? m_in.lineCounts() : ActionItemCreateModel::Counts {}); };
    m_dialog = new ActionItemCreateDialogView(std::move(in), m_scheme, this);
    place();
    show();
    raise();
    m_dialog->show();
}

void ActionItemCreateOverlay::place()
{
    if (!m_dialog)
        return;
    m_dialog->adjustSize();
    const QSize size = m_dialog->sizeHint().expandedTo(m_dialog->minimumSizeHint());
    const int height = std::max(size.height(), m_dialog->height());
    // Lifted 90 points above the centre.
    m_dialog->setGeometry((width() - 600) / 2, std::max(0, (this->height() - 90 - height) / 2), 600, height);
    update();
}

void ActionItemCreateOverlay::resizeEvent(QResizeEvent*)
{
    place();
}

void ActionItemCreateOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.6 * 255)));
    if (m_dialog)
        TaskCardPaint::card(p, QRectF(m_dialog->geometry()), QuietPal(m_scheme));
}

void ActionItemCreateOverlay::mousePressEvent(QMouseEvent* event)
{
    if (m_dialog && m_dialog->geometry().contains(event->position().toPoint()))
        return;
    m_in.model->setDialog(std::nullopt);
}

} // namespace tollvane
