#pragma once
#include <QString>
#include <QStringList>
#include <utility>

namespace tollvane {

// Rebuilds, for a meeting trace, the system and user prompts of meeting structuring, so the trace shows what
// the model was asked without the structuring run handing its prompts back. It lives beside the structuring
// code because it rebuilds that code's request from the same texts. Pure.
struct TracePromptSnapshot {
    // (system, user)
    static std::pair<QString, QString> meetingStructuring(
        const QString& provider, const QString& transcript, const QString& today, const QStringList& glossary);
};

} // namespace tollvane
