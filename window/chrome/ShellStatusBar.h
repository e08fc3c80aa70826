#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

namespace tollvane {

// The rules of the window's status bar.
struct ShellStatusBar {
    struct Age {
        enum class Kind { minutes, hours, days, justNow };
        Kind kind = Kind::justNow;
        qint64 count = 0;
        bool operator==(const Age&) const = default;
    };
    struct RightItem {
        enum class Kind { localMode, agentsConnected };
        Kind kind = Kind::localMode;
        QString model; // localMode
        int count = 0; // agentsConnected
        bool operator==(const RightItem&) const = default;
    };

    // How long ago the vault was last scanned; a scan in the future is just now.
    static Age age(const QDateTime& lastSynced, const QDateTime& now);
    // "Klavon-2" for the in-house engine, else "Whisper" and the model id's pieces without date stamps.
    static QString modelLabel(const QString& whisperModelID, bool klavonEngine);
    // The in-house engine is in use unless the preference says "whisperkit", and only while its model is ready.
    static bool klavonEngineInUse(const QString& transcriptionEngine, bool klavonModelReady);
    // What the notes count ("All Notes" and the status bar) leaves out: the dictations, which their own folder counts.
    static QString noteCountHelp();
    static QList<RightItem> rightItems(const QString& modelLabel, int approvedAgentCount, bool secondBrainEnabled);
};

} // namespace tollvane
