#include "design/views/PanelPersistence.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace tollvane {

namespace {

// Drags the panel by presses on its own background (not on its controls) and saves where the drag puts it.
class PanelMover : public QObject {
public:
    PanelMover(QWidget* panel, QString id)
        : QObject(panel)
        , m_panel(panel)
        , m_id(std::move(id))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_panel)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_grab = mouse->globalPosition().toPoint() - m_panel->frameGeometry().topLeft();
                m_dragging = true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                const QPoint origin = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_grab;
                m_panel->move(origin);
                Prefs::d().set(PanelPersistence::key(m_id), PanelPersistence::formatPoint(origin.x(), origin.y()));
            }
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* m_panel;
    QString m_id;
    QPoint m_grab;
    bool m_dragging = false;
};

int roundAway(double v)
{
    return int(std::round(v)); // std::round takes halves away from zero
}

} // namespace

QString PanelPersistence::key(const QString& id)
{
    return QStringLiteral("panelOrigin.") + id;
}

void PanelPersistence::makeDraggable(QWidget* panel, const QString& id)
{
    panel->installEventFilter(new PanelMover(panel, id));
}

std::optional<QPoint> PanelPersistence::savedOrigin(const QWidget* panel, const QString& id)
{
    const auto stored = Prefs::d().string(key(id));
    if (!stored)
        return std::nullopt;
    const QPoint origin = parsePoint(*stored);
    if (!isVisible(origin, panel->frameGeometry().size()))
        return std::nullopt;
    return origin;
}

QString PanelPersistence::formatPoint(double x, double y)
{
    return QStringLiteral("{%1, %2}").arg(roundAway(x)).arg(roundAway(y));
}

QPoint PanelPersistence::parsePoint(const QString& text)
{
    static const QRegularExpression point(QStringLiteral(R"(^\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*$)"));
    const auto match = point.match(text);
    if (!match.hasMatch())
        return {0, 0};
    bool okX = false, okY = false;
    const double x = match.captured(1).toDouble(&okX);
    const double y = match.captured(2).toDouble(&okY);
    if (!okX || !okY)
        return {0, 0};
    return {roundAway(x), roundAway(y)};
}

bool PanelPersistence::isVisible(const QPoint& origin, const QSize& size)
{
    const QRect rect(origin, size);
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(rect))
            return true;
    return false;
}

} // namespace tollvane
