#pragma once
#include "platform/windows/KWinScript.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace tollvane {

// The titles of KWin's windows by process (Plasma on Wayland tells applications nothing of the other windows). KWin
// runs a small script of ours that tells an object of ours on the session bus each normal window's process and
// caption at once and at every change, and each activation, so a read costs nothing. Main thread.
class KWinWindowTitles final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.omberlyn.tollvane.WindowTitles")
public:
    // Nothing where no KWin answers on `bus` or it refuses the script; `error` says why.
    static std::shared_ptr<KWinWindowTitles> start(QDBusConnection bus, QString* error);

    // The captions of that process's windows that have one, the last activated first; none before KWin has told
    // them.
    QStringList titles(qint64 pid) const;

    static constexpr const char* objectPath = "/com/omberlyn/tollvane/WindowTitles";

public slots:
    Q_SCRIPTABLE void caption(const QString& window, const QString& pid, const QString& caption);
    Q_SCRIPTABLE void removed(const QString& window);
    Q_SCRIPTABLE void activated(const QString& window);

private:
    explicit KWinWindowTitles(QDBusConnection bus);

    struct Window {
        QString id;
        qint64 pid = 0;
        QString caption;
    };
    KWinScript m_script;
    QList<Window> m_windows; // the last activated first
    QString m_activated; // told before its window
};

} // namespace tollvane
