#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// One open tab of a Chromium-family browser, as its remote-debugging port lists it (or a session file keeps it).
struct BrowserTab {
    QString url;
    QString title;
    QString webSocketDebuggerUrl;
    // From a Chromium session file: the window it is in, and whether it is the tab that window shows.
    qint32 window = 0;
    bool shown = false;
    bool operator==(const BrowserTab&) const = default;
};

// The remote-debugging port of a Chromium-family browser the user started with one, on loopback only. Every call
// blocks for at most its limit: call it off the main thread.
struct DevToolsClient {
    // "--remote-debugging-port=N" among a process's arguments; none for 0 (a port of the browser's own choosing,
    // which it writes nowhere we read) or anything unparsable.
    static std::optional<quint16> portFromArguments(const QStringList& arguments);
    // The port of the process or of one of its parents (a browser records audio from a helper process).
    static std::optional<quint16> portOfProcess(qint64 pid);
    // The page tabs, in the order the browser lists them; none when the port does not answer.
    static std::optional<QList<BrowserTab>> listTabs(quint16 port, int timeoutMs = 1500);

    struct Evaluation {
        std::optional<QString> value; // the expression's string value
        QString error; // why there is none
        bool timedOut = false;
        int elapsedMs = 0;
    };
    // Runs `expression` in the tab through its debugger socket, which must be on 127.0.0.1 at `port`.
    static Evaluation evaluate(quint16 port, const QString& webSocketDebuggerUrl, const QString& expression,
        int timeoutMs);
};

} // namespace tollvane
