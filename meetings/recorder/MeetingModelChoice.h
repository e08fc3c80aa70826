#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Which recognizer model a meeting uses: the user's meeting-model preference when installed, else the best
// installed model when it outranks the dictation model, else the dictation model.
struct MeetingModelChoice {
    enum class Reason { pref, bestInstalled, dictation, fallback, resume };
    struct Choice {
        QString model;
        Reason reason = Reason::dictation;
        bool operator==(const Choice&) const = default;
    };
    // The catalog's ids, best tier first; equal tiers keep catalog order.
    static QStringList catalogRank();
    static Choice resolve(const std::optional<QString>& preferred, const QString& dictationModel,
        const QStringList& installed, const QStringList& rank);
    static const char* logWord(Reason reason);
    static QString logLine(const Choice& choice);
};

// The catalog models that count as installed: bundled ones, and those with a complete folder.
struct WhisperModelInstall {
    static QStringList installedIDs(
        const QStringList& catalog, const QStringList& completeFolders, const QStringList& bundled);
    static QStringList current();
};

// Whether a meeting's chunks go to the in-house engine first, with the recognizer model as its fallback.
struct MeetingEngineChoice {
    struct Decision {
        bool usesKlavon = false;
        QString whisperModel;
        bool operator==(const Decision&) const = default;
    };
    static QString logLine(const Decision& decision);
};

} // namespace tollvane
