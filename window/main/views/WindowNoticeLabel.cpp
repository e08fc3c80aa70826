#include "window/main/views/WindowNoticeLabel.h"

#include "vault/notes/NoteEditWrite.h"

#include <QTimer>

namespace tollvane {

WindowNoticeLabel::WindowNoticeLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("autoSaveNotice"));
    setWordWrap(true);
    setStyleSheet(QStringLiteral("background: #FF5A5F; color: #141414; padding: 7px 12px"));
    hide();
}

void WindowNoticeLabel::post(const QString& text)
{
    m_notices.append(text);
    while (m_notices.size() > 3)
        m_notices.removeFirst();
    redraw();
    QTimer::singleShot(int(AutoSaveRefusalNotice::lifetimeSeconds * 1000), this, [this, text] {
        m_notices.removeOne(text);
        redraw();
    });
}

void WindowNoticeLabel::redraw()
{
    setText(m_notices.join(QLatin1Char('\n')));
    setVisible(!m_notices.isEmpty());
}

} // namespace tollvane
