#pragma once
#include "platform/windows/KWinScript.h"

#include <QDBusConnection>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <memory>
#include <optional>

namespace tollvane {

// KWin's work area on Wayland, where Qt knows only the outputs: a small script of ours in KWin tells an object of ours
// on the session bus each screen's placement area (the screen less the panels' struts) at once and whenever a window
// comes or goes or the screens change, and the frame KWin draws around our windows. The same script moves a window of
// ours back inside the area when the window grew past it (never during the user's own move or resize). Main thread.
class KWinWorkArea final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.omberlyn.tollvane.WorkArea")
public:
    // Nothing where no KWin answers on `bus` or it refuses the script; `error` says why.
    static std::shared_ptr<KWinWorkArea> start(QDBusConnection bus, QString* error);

    // The placement area of the screen at `screen` (its geometry); none before KWin told it.
    std::optional<QRect> areaOf(const QRect& screen) const;
    std::optional<QMargins> decoration() const { return m_decoration; }

    static constexpr const char* objectPath = "/com/omberlyn/tollvane/WorkArea";

public slots:
    // "x,y,width,height,x,y,width,height" per screen (its geometry, then its area), screens apart by ";".
    Q_SCRIPTABLE void areas(const QString& screens);
    Q_SCRIPTABLE void frame(int left, int top, int right, int bottom);

private:
    explicit KWinWorkArea(QDBusConnection bus);

    struct Screen {
        QRect geometry;
        QRect area;
    };
    KWinScript m_script;
    QList<Screen> m_screens;
    std::optional<QMargins> m_decoration;
};

} // namespace tollvane
