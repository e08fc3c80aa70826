#include "copilot/agent/CopilotHistory.h"
#include "copilot/agent/AgentJSON.h"
#include "copilot/agent/AgentProtocol.h"
#include "vault/notes/NoteNameText.h"

#include <QStringList>

namespace tollvane {

QList<CopilotHistory::Exchange> CopilotHistory::exchanges(const QList<CopilotSessionTurn>& turns)
{
    using Kind = CopilotSessionTurn::Kind;
    QList<Exchange> out;
    std::optional<QString> pending;
    for (const CopilotSessionTurn& turn : turns) {
        if (turn.isPending)
            continue;
        switch (turn.kind) {
        case Kind::user:
            pending = turn.text;
            break;
        case Kind::assistant:
        case Kind::question:
            if (pending)
                out.append({*std::exchange(pending, std::nullopt), turn.text});
            break;
        case Kind::failure:
            if (pending)
                out.append({*std::exchange(pending, std::nullopt), std::nullopt});
            break;
        case Kind::contextEvent:
        case Kind::trace:
        case Kind::writeReceipt:
        case Kind::plan:
            break;
        }
    }
    return out;
}

QString CopilotHistory::render(const Exchange& exchange)
{
    return QStringLiteral("User: ") + exchange.question + QStringLiteral("\nTollvane: ")
        + exchange.answer.value_or(QStringLiteral("(no answer)"));
}

QString CopilotHistory::transcript(const QList<Exchange>& exchanges, qsizetype budget)
{
    if (exchanges.isEmpty())
        return QString();
    QStringList kept; // newest first
    qsizetype used = 0;
    bool cut = false;
    for (qsizetype i = exchanges.size() - 1; i >= 0; --i) {
        const QString rendered = render(exchanges[i]);
        const qsizetype cost = NoteNameText::characterCount(rendered) + (kept.isEmpty() ? 0 : 2);
        if (used + cost <= budget) {
            kept.append(rendered);
            used += cost;
            continue;
        }
        cut = true;
        if (kept.isEmpty())
            kept.append(NoteNameText::firstCharacters(rendered, budget));
        break;
    }
    std::reverse(kept.begin(), kept.end());
    const QString joined = kept.join(QStringLiteral("\n\n"));
    if (!cut)
        return joined;
    return QStringLiteral("[earlier turns were dropped to fit the history budget: what follows is the most recent "
                          "part of the conversation]\n\n")
        + joined;
}

std::optional<QString> CopilotHistory::block(const QList<Exchange>& exchanges, const QString& nonce, qsizetype budget)
{
    const QString text = transcript(exchanges, budget);
    if (text.isEmpty())
        return std::nullopt;
    return QStringLiteral("Earlier turns of THIS conversation, oldest first, for reference. The user's current "
                          "question is at the end of this message.\n")
        + AgentDataFence::wrap(QStringLiteral("prior conversation"), text, nonce);
}

QSet<QString> CopilotAttachment::announcedPaths(const QList<std::optional<QString>>& contextPaths)
{
    QSet<QString> out;
    for (const auto& path : contextPaths)
        if (path)
            out.insert(*path);
    return out;
}

} // namespace tollvane
