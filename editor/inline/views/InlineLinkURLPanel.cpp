#include "editor/inline/views/InlineLinkURLPanel.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tollvane {

InlineLinkURLPanel::InlineLinkURLPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"inlineLinkPanel"_qs);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(276, 38);
    setAutoFillBackground(true);
    m_field = new QLineEdit(this);
    m_field->setGeometry(8, 8, 260, 22);
    m_field->setPlaceholderText(u"Paste or type a link"_qs);
    m_field->installEventFilter(this);
}

void InlineLinkURLPanel::present(
    const QString& initialURL, std::function<void(const QString&)> onCommit, std::function<void()> onCancel)
{
    m_field->setText(initialURL);
    m_onCommit = std::move(onCommit);
    m_onCancel = std::move(onCancel);
}

void InlineLinkURLPanel::commit()
{
    if (m_onCommit)
        m_onCommit(m_field->text());
}

bool InlineLinkURLPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            if (m_onCancel)
                m_onCancel();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tollvane
