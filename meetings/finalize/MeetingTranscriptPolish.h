#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// A finished meeting transcript cleaned for reading, window by window, by a language model, without changing what
// was said or who said it. Each reply passes a lossiness test and the speaker-label guard or its window stays raw,
// so the result always holds every window; after three unreachable windows in a row the rest are not sent.
// `polish` blocks its caller while the windows go out one after another (keep it off the main thread); the
// closures run on the calling thread.
struct MeetingTranscriptPolish {
    struct Result {
        QString polishedTranscript;
        QString rawTranscript;
        bool applied = false; // some window's polish was accepted
        int windowCount = 0; // 0 when polish did not run
        bool operator==(const Result&) const = default;
    };

    // The cloud route's answer for one window.
    struct CloudWindowReply {
        enum class Case { polished, serverKeptRaw, unreachable };
        Case kind = Case::unreachable;
        QString text; // polished
        static CloudWindowReply polished(QString text) { return {Case::polished, std::move(text)}; }
        static CloudWindowReply serverKeptRaw() { return {Case::serverKeptRaw, {}}; }
        static CloudWindowReply unreachable() { return {}; }
    };

    using LogSink = std::function<void(const QString& line)>;
    using Complete = std::function<std::optional<QString>(const QString& system, const QString& user)>;
    using CloudWindow = std::function<CloudWindowReply(const QString& window)>;

    struct Request {
        QString transcript;
        QString provider;
        LogSink log;
        std::function<QDateTime()> now; // default: the current time
        CloudWindow cloudWindow; // the cloud route, used only for "tollvane"
        Complete complete; // every other route; no string means the request failed
    };

    static const QString systemPrompt;
    static constexpr int breakerLimit = 3;
    // A window's reply may be half again as long as the window and this much more; past that it is refused.
    static constexpr qsizetype growthSlackChars = 40;

    static Result polish(const Request& request);

    // The transcript's windows for the provider; joined in order they give the transcript back.
    static QStringList windows(const QString& transcript, const QString& provider);
    // A reply made ready for the tests: a code fence around the whole reply removed, and its end made the raw
    // window's own trailing white space, which models drop (rejoined without it, the last turn of one window and
    // the first of the next would share a line and parse as one).
    static QString restoredReply(const QString& reply, const QString& rawWindow);

    struct Log {
        static QString polishStart(qsizetype chars, qsizetype windows);
        static QString windowLabelRejected(const QString& reason, qsizetype rawTurns, qsizetype cleanedTurns);
    };
};

struct CloudPolishBreaker {
    static QString stoppedLine(int sent, int skipped, int windows);
};

} // namespace tollvane
