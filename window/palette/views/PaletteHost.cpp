#include "window/palette/views/PaletteHost.h"

#include <QEvent>

namespace tollvane {

PaletteHost::PaletteHost(PalettePresentation& presentation, QWidget* overlayParent, Content content)
    : QObject(overlayParent)
    , m_presentation(presentation)
    , m_parent(overlayParent)
    , m_factory(std::move(content))
{
    overlayParent->installEventFilter(this);
    connect(&presentation, &PalettePresentation::isOpenChanged, this, &PaletteHost::sync);
    connect(&presentation, &PalettePresentation::intentChanged, this, &PaletteHost::sync);
    sync();
}

PaletteHost::~PaletteHost()
{
    delete m_content;
}

void PaletteHost::sync()
{
    const bool rebuild = m_content && m_presentation.isOpen() && m_builtFor != m_presentation.intent();
    if ((!m_presentation.isOpen() || rebuild) && m_content) {
        // Deleted later: the close may come from inside one of the palette's own callbacks.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (m_presentation.isOpen() && !m_content && m_parent) {
        m_builtFor = m_presentation.intent();
        m_content = m_factory(m_builtFor, m_parent);
        m_content->setGeometry(m_parent->rect());
        m_content->raise();
        m_content->show();
    }
}

bool PaletteHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_parent && event->type() == QEvent::Resize && m_content)
        m_content->setGeometry(m_parent->rect());
    return QObject::eventFilter(watched, event);
}

} // namespace tollvane
