#pragma once
#include "testing/HeadlessSway.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QProcess;

namespace tollvane::test {

// foot, a real Wayland terminal, on a headless sway, running a raw-mode `cat` into a file: what reaches the
// terminal's program, byte for byte (a pasted text, or the 0x16 that Ctrl+V types). Skips where foot is missing.
class WaylandTerminal {
public:
    explicit WaylandTerminal(const HeadlessSway& sway);
    ~WaylandTerminal();

    bool started() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    static bool installed();
    // Every byte the program read so far.
    QByteArray received() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_file;
    QString m_error;
};

} // namespace tollvane::test
