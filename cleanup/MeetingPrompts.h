#pragma once
#include <QString>
#include <QStringList>

namespace tollvane {

// The texts of meeting structuring and transcript polish: the map, reduce and polish prompts, the rules the
// single-shot prompt shares with them, the two system prompts, and the test for a speaker-separated far side.
// The action-item contract and the structuring system prompt are text resources under "shared/prompts", loaded
// once on first use. Pure; any thread.
struct MeetingPrompts {
    // The system prompt of every provider but Claude Code.
    static const QString genericSystemPrompt;
    // The Claude Code route's system prompt (resource "meeting-structuring-system").
    static QString meetingSystemPrompt();
    // How the model writes "action_items" (resource "action-items-contract-v4").
    static QString actionItemsContractV4();

    static QString dateLine(const QString& today);
    static QString turnRule();
    static QString voiceRule();
    static QString attendeesRule();
    static QString projectEvidenceRule();
    // The note for a far side split into "Speaker N" labels, without the blank line put before it.
    static QString farSideRule();

    static QString mapWindowPrompt(const QString& window, const QString& today);
    static QString reducePrompt(const QString& windowSummaries, const QString& today,
        const QStringList& existingProjects, const QStringList& glossary);
    static QString meetingPolishPrompt(const QString& window);

    // True when some line starts with "Speaker ", one or more number characters and ": ".
    static bool mentionsDiarizedSpeaker(const QString& text);

    // The context size the two local routes ask for: a third of the prompts' characters plus 1024, held within
    // 16384 and 131072.
    static int localContextTokens(qsizetype systemChars, qsizetype userChars);
};

} // namespace tollvane
