#include "editor/overlays/EditorOverlayHost.h"

#include <QWidget>

namespace tollvane {

EditorOverlayHost::EditorOverlayHost(QWidget* surface, QObject* parent)
    : QObject(parent)
    , m_surface(surface)
{
}

EditorOverlayHost::~EditorOverlayHost()
{
    // The surface may outlive the host: take the overlays with it, hidden before they go.
    for (const QPointer<QWidget>& overlay : std::as_const(m_overlays))
        if (overlay) {
            overlay->hide();
            delete overlay.data();
        }
}

void EditorOverlayHost::prune()
{
    m_overlays.removeIf([](const QPointer<QWidget>& overlay) { return overlay.isNull(); });
}

void EditorOverlayHost::adopt(QWidget* overlay)
{
    if (!overlay || owns(overlay))
        return;
    prune();
    const Update updating(*this);
    overlay->hide();
    if (m_surface && overlay->parentWidget() != m_surface)
        overlay->setParent(m_surface);
    m_overlays.append(overlay);
}

void EditorOverlayHost::place(QWidget* overlay, const QRect& frame)
{
    if (!overlay)
        return;
    adopt(overlay);
    const Update updating(*this);
    if (overlay->geometry() != frame)
        overlay->setGeometry(frame);
    if (!overlay->isVisible())
        overlay->show();
}

void EditorOverlayHost::show(QWidget* overlay)
{
    if (!overlay)
        return;
    adopt(overlay);
    const Update updating(*this);
    overlay->show();
}

void EditorOverlayHost::hide(QWidget* overlay)
{
    if (!overlay)
        return;
    const Update updating(*this);
    overlay->hide();
}

void EditorOverlayHost::retire(QWidget* overlay)
{
    if (!overlay)
        return;
    m_overlays.removeIf([overlay](const QPointer<QWidget>& o) { return o.isNull() || o == overlay; });
    const Update updating(*this);
    overlay->hide();
    overlay->deleteLater();
}

bool EditorOverlayHost::owns(const QWidget* overlay) const
{
    return overlay && std::any_of(m_overlays.begin(), m_overlays.end(), [overlay](const QPointer<QWidget>& o) {
        return o == overlay;
    });
}

QList<QWidget*> EditorOverlayHost::overlays() const
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& overlay : m_overlays)
        if (overlay)
            out.append(overlay);
    return out;
}

} // namespace tollvane
