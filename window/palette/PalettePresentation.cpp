#include "window/palette/PalettePresentation.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tollvane {

PalettePresentation::PalettePresentation(Deferrer deferToNextTurn, QObject* parent)
    : QObject(parent)
    , m_defer(std::move(deferToNextTurn))
{
    if (!m_defer) {
        m_defer = [](Work work) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
        };
    }
}

void PalettePresentation::open(std::optional<PaletteIntent> intent)
{
    if (intent && *intent != m_intent)
        setIntent(*intent);
    if (!m_isOpen)
        setOpen(true);
}

void PalettePresentation::close()
{
    if (m_isOpen)
        setOpen(false);
    if (m_intent != PaletteIntent::open)
        setIntent(PaletteIntent::open);
}

void PalettePresentation::deferToNextTurn(Work work) const
{
    m_defer(std::move(work));
}

void PalettePresentation::setOpen(bool open)
{
    if (m_isOpen == open)
        return;
    m_isOpen = open;
    emit isOpenChanged(open);
}

void PalettePresentation::setIntent(PaletteIntent intent)
{
    if (m_intent == intent)
        return;
    m_intent = intent;
    emit intentChanged(intent);
}

} // namespace tollvane
