#pragma once
#include "testing/HeadlessSway.h"

#include <QByteArray>
#include <QString>
#include <memory>

#include <QProcessEnvironment>
#include <functional>

class QProcess;

namespace tollvane::test {

// foot, a real Wayland terminal, on a headless sway (or another desktop), running a raw-mode `cat` into a file: what
// reaches the terminal's program, byte for byte (a pasted text, or the 0x16 that Ctrl+V types). Skips where foot is
// missing.
class WaylandTerminal {
public:
    // `appId`: the name its window goes by (foot's own, or one the user gave it).
    explicit WaylandTerminal(const HeadlessSway& sway, const QString& appId = QStringLiteral("foot"));
    // The same on another desktop, in its session's environment; `shown` says once its window has the keyboard.
    WaylandTerminal(const QProcessEnvironment& session, const std::function<bool()>& shown);
    ~WaylandTerminal();

    bool started() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    static bool installed();
    // Every byte the program read so far.
    QByteArray received() const;

private:
    void start(const QProcessEnvironment& env, const std::function<bool()>& shown, const QString& appId);

    std::unique_ptr<QProcess> m_process;
    QString m_file;
    QString m_error;
};

} // namespace tollvane::test
