#pragma once
#include "meetings/note/MeetingNote.h"
#include "meetings/recorder/MeetingTranscriptLines.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// How big the windows of a long transcript are, how long one request of each stage may take, and how many map
// requests may run at once, for a transcript's length and the provider. Pure.
struct MeetingStructuringBudget {
    int windowCharLimit = 0;
    double mapTimeout = 0;
    double reduceTimeout = 0;
    double singleShotTimeout = 0;
    int concurrency = 0;
    bool operator==(const MeetingStructuringBudget&) const = default;

    static MeetingStructuringBudget decide(qsizetype charCount, const QString& provider);
};

// Whether the map stage's windows all succeeded, some did, or none did. Pure.
struct MeetingStructuringLadder {
    enum class Outcome { allSucceeded, partial, allFailed };
    static Outcome classify(const QList<bool>& windowSucceeded);
};

// A finished meeting transcript made into a meeting note by a language model: one request for a transcript of at
// most 40,000 characters, else a summary per window of 30,000 (map) combined into the note (reduce). It never
// reaches a provider itself: the caller's completion closures run each request, blocking until it is answered.
// `structure` blocks its caller for the whole run, so it belongs off the main thread; the map requests run on
// threads of their own, at most the budget's concurrency at once, so the closures must be safe to call from
// several threads. The log sink is called from the calling thread only.
struct MeetingStructuring {
    enum class Stage { map, reduce, singleShot };
    static QString toRaw(Stage stage); // "map", "reduce", "singleShot"

    // One request's outcome: a present text (even an empty one) means the request succeeded.
    struct Completion {
        std::optional<QString> text;
        std::optional<int> status;
        std::optional<QString> error;
        bool operator==(const Completion&) const = default;
    };
    using Complete = std::function<Completion(const QString& system, const QString& user)>;
    using StageComplete = std::function<Completion(Stage stage, const QString& system, const QString& user)>;
    using LogSink = std::function<void(const QString& line)>;

    struct Request {
        QString transcript;
        QStringList existingTags; // single shot only
        QStringList existingProjects;
        QStringList glossary;
        QString today; // yyyy-MM-dd
        QString systemPrompt;
        QString provider;
        MeetingCaptureMode mode = MeetingCaptureMode::call;
        std::optional<int> maxConcurrent; // at least 1 when given
        LogSink log;
        StageComplete stageComplete; // runs every request when set
        std::optional<QString> structureInstructionOverride;
        Complete complete; // runs every request when stageComplete is not set
    };

    static constexpr qsizetype singleShotLimit = 40000;
    static constexpr int windowLimit = 30000;

    // The note, or none when nothing usable came back (the caller then writes the transcript alone).
    static std::optional<MeetingNote> structure(const Request& request);

    // The user prompt of the single-shot request.
    static QString singleShotPrompt(const Request& request);

    struct Log {
        static QString reduceOutcome(bool ok, std::optional<int> status, const std::optional<QString>& error);
        static QString singleShotOutcome(bool ok, std::optional<int> status, const std::optional<QString>& error);
        static QString dedupOutcome(qsizetype before, qsizetype after);
        static QString unparseableResponse(const QString& stage, qsizetype chars);
    };
};

} // namespace tollvane
