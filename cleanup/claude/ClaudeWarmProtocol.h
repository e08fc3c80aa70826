#pragma once
#include "cleanup/claude/ClaudeCLI.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The lines between the warm session and a Claude Code process in streaming mode: the start arguments and the
// one line written per message. Pure.
struct ClaudeWarmProtocol {
    static QStringList buildArguments(const QString& systemPrompt, const QString& model, bool includePartialMessages);
    // A compact JSON object with sorted keys, without its newline:
    // {"message":{"content":…,"role":"user"},"type":"user"}
    static QByteArray encodeUserMessage(const QString& text);
};

// Splits the process's output into lines. Works on bytes, so a UTF-8 sequence cut between two chunks is read
// whole once the rest arrives. One owner; the warm session keeps it under its reader's lock.
struct ClaudeWarmLineBuffer {
    QByteArray pending;
    // The complete lines (without their newline, possibly empty), in order; the rest stays pending.
    QList<QByteArray> append(const QByteArray& chunk);
};

struct ClaudeWarmDecoder {
    struct TerminalResult {
        QString text;
        bool isError = false;
        ClaudeCLI::ClaudeCallTimings timings;
        friend bool operator==(const TerminalResult&, const TerminalResult&) = default;
    };
    static std::optional<TerminalResult> terminalResult(const QByteArray& line);
    static ClaudeCLI::Outcome outcome(const TerminalResult& result);
};

struct ClaudeWarmStreamDecoder {
    // The text of a "content_block_delta" / "text_delta" stream event; nothing for any other line or empty text.
    static std::optional<QString> textDelta(const QByteArray& line);
};

} // namespace tollvane
