#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace tollvane {

// The emphasis of one span: exactly one bit, or none for plain text and links.
struct AgentAnswerEmphasis {
    int rawValue = 0;
    static constexpr int bold = 1;
    static constexpr int italic = 2;
    static constexpr int code = 4;
    bool operator==(const AgentAnswerEmphasis&) const = default;
};

struct AgentAnswerSpan {
    QString text;
    AgentAnswerEmphasis emphasis;
    std::optional<QString> destination; // links only: the target as written
    bool operator==(const AgentAnswerSpan&) const = default;
};

struct AgentAnswerBlock {
    enum class Kind { heading, paragraph, bullet, ordered, literal };
    Kind kind = Kind::paragraph;
    int level = 0; // headings: 1 to 3
    qint64 number = 0; // numbered items, as written
    QList<AgentAnswerSpan> spans;
    QString literal; // a code fence with its fence lines, or a data-fence region
    bool operator==(const AgentAnswerBlock&) const = default;
};

struct AgentAnswerDocument {
    QList<AgentAnswerBlock> blocks;
    bool operator==(const AgentAnswerDocument&) const = default;
};

// The small Markdown of copilot answers: three heading levels, bullets, numbered items, paragraphs, code fences,
// inline code, bold, italic and links. Inline work is linear in the text (every closing delimiter is one table
// lookup), one answer carries at most 32 links, and a region between the engine's data-fence markers stays literal.
namespace AgentAnswerMarkdown {

constexpr int linkLimit = 32;

// `steps`, when given, receives the inline work of the whole answer.
AgentAnswerDocument parse(const QString& text, qint64* steps = nullptr);
// `steps` counts the work done (table entries built, positions visited, lookups); the parser never stops on it.
QList<AgentAnswerSpan> inlineSpans(const QString& text, int& linkBudget, qint64& steps);

bool containsFenceMarker(const QString& line);
struct FenceParts {
    QString prefix;
    QString suffix;
};
const FenceParts& fenceOpenParts();
const FenceParts& fenceCloseParts();

std::optional<std::pair<int, QString>> heading(const QString& trimmed);
std::optional<QString> bulletBody(const QString& trimmed);
std::optional<std::pair<qint64, QString>> orderedBody(const QString& trimmed);

} // namespace AgentAnswerMarkdown

} // namespace tollvane
