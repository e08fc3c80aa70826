#pragma once
#include "testing/HeadlessSway.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

namespace tollvane::test {

// The Wayland text client (wayland/WaylandTextClientApp.cpp) in a process of its own on a headless sway, and the
// text of its field as it last reported it.
class WaylandTextClient {
public:
    // The field's toolkit: ours (Qt), or GTK 4 as GNOME's own applications (gnome/gtk4-text-field.py).
    enum class Toolkit { qt, gtk4 };
    // Starts it and waits until its window has the keyboard focus; started() says whether it came.
    explicit WaylandTextClient(const HeadlessSway& sway);
    // The same in the session `env` names (another desktop's fixture filled it); "--read-only" makes a field that
    // takes no paste and so never reads the clipboard.
    explicit WaylandTextClient(
        QProcessEnvironment env, const QStringList& arguments = {}, Toolkit toolkit = Toolkit::qt);
    ~WaylandTextClient();

    bool started() const { return m_ready; }
    QString error() const { return m_error; }
    QString text();

private:
    void readLines();
    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QString m_text;
    QString m_error;
    bool m_ready = false;
};

} // namespace tollvane::test
