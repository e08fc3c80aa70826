#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace tollvane {

// Rebuilds, for a meeting trace, the system and user prompts of meeting structuring, so the trace shows what
// the model was asked. Pure.
struct TracePromptSnapshot {
    // The prompt resources the cleanup layer owns; the meeting writer hands them in.
    struct Resources {
        QString meetingSystemPrompt; // the system prompt used with "claude"
        QString projectRule; // the project rule for an empty list of existing projects
        QString actionItemsContract; // version 4
        QString languageHedgeLine;
        // The glossary correction instruction; empty text for an empty glossary.
        std::function<QString(const QStringList& glossary)> glossaryCorrectionInstruction;
    };

    static QString otherProviderSystemPrompt();

    // (system, user)
    static std::pair<QString, QString> meetingStructuring(const QString& provider, const QString& transcript,
        const QString& today, const QStringList& glossary, const Resources& resources);

    // Some line starts with "Speaker ", one or more numeric characters and ": ".
    static bool mentionsDiarizedSpeaker(const QString& transcript);
};

} // namespace tollvane
