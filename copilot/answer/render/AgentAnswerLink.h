#pragma once
#include "copilot/agent/AgentActivityLog.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// Whether a link target the model wrote in an answer may open a note, and which: only a plain vault-relative path
// of an existing note; a scheme, an escape, a query, a home path, a fence marker, an invisible character or a dot
// piece is refused.
namespace AgentAnswerLink {

// ".mdlock"
const QString& sealedExtension();

struct Resolution {
    std::optional<QString> note; // the vault-relative path, or none: unresolved
    bool operator==(const Resolution&) const = default;
};

std::optional<QString> sanitized(const QString& raw);
Resolution resolve(const QString& raw, const std::function<bool(const QString&)>& isKnownNote);

} // namespace AgentAnswerLink

// The notes an answer's turn cited through its completed actions, one chip per note, in order of first citation.
namespace AgentAnswerCitations {

struct Chip {
    QString name; // as the agent cited it
    QString relativePath; // what it resolves to, the chip's identity
    bool operator==(const Chip&) const = default;
};

QList<Chip> chips(const QString& turnID, const AgentActivityLog& log,
    const std::function<std::optional<QString>(const QString&)>& resolveName);

} // namespace AgentAnswerCitations

} // namespace tollvane
