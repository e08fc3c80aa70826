#pragma once
#include <QDBusConnection>
#include <QString>
#include <QTemporaryFile>

namespace tollvane {

// A script of ours run inside KWin through its scripting interface (Plasma on Wayland tells applications nothing of
// the other windows or of its panels). Loaded under a name of its own each run, since KWin keeps a script loaded under
// its name until it is unloaded; unloaded when this goes. Main thread.
class KWinScript {
public:
    explicit KWinScript(QDBusConnection bus);
    ~KWinScript();
    KWinScript(const KWinScript&) = delete;
    KWinScript& operator=(const KWinScript&) = delete;

    // Whether KWin answers on the bus.
    static bool kwinOn(const QDBusConnection& bus);
    // Writes `text` to a file of its own and has KWin load it under `name` and a fresh suffix, then start it; false
    // with `error` set where it cannot.
    bool load(const QString& name, const QByteArray& text, QString* error);
    // Offers `reporter`'s scriptable slots on the bus at `path`, for the script to call, until this goes; false with
    // `error` set where no KWin answers or the path cannot be had.
    bool reportTo(QObject* reporter, const QString& path, QString* error);

private:
    QDBusConnection m_bus;
    QString m_reporterPath;
    QTemporaryFile m_file;
    QString m_pluginName;
};

} // namespace tollvane
