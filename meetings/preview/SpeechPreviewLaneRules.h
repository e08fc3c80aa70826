#pragma once
#include "platform/recognizer/SpeechPreviewSession.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Which live preview a meeting uses: the streaming recognizer, or periodic decodes of the lane's recent audio.
enum class SpeechPreviewLaneKind { analyzer, whisper };

struct SpeechPreviewAvailability {
    enum class Reason { flag, os, locale };
    struct Decision {
        SpeechPreviewLaneKind lane = SpeechPreviewLaneKind::whisper;
        QString localeID; // with the streaming lane: the installed model it runs
        Reason reason = Reason::locale; // with the decoder lane: why
        bool operator==(const Decision&) const = default;
    };
    // `platformSupported` stands for a system that has the streaming recognizer at all; the installed locales are
    // the recognizer's model folders ("en-us").
    static Decision decide(
        bool platformSupported, const QString& languageCode, const QStringList& installedLocaleIDs, bool enabled);
    static QString reasonName(Reason reason);
};

// The running preview text of one lane within a chunk: its utterances' finals, then the volatile hypothesis.
struct SpeechPreviewFold {
    struct State {
        QStringList committed;
        std::optional<QString> volatileText;
        bool operator==(const State&) const = default;
    };
    static State apply(const PreviewResult& result, const State& state);
    static QString text(const State& state);
};

// The user's custom terms as bias terms for a streaming recognizer: split at line feeds and commas, trimmed, the
// first spelling of each kept (letter case aside), at most 200.
struct SpeechPreviewGlossary {
    static constexpr qsizetype maxTerms = 200;
    static QStringList terms(const QString& raw);
};

} // namespace tollvane
