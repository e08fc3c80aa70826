#include "copilot/answer/render/AgentAnswerMarkdown.h"

#include "copilot/agent/AgentProtocol.h"
#include "meetings/attribution/TranscriptText.h"

#include <QStringList>
#include <vector>

namespace tollvane::AgentAnswerMarkdown {

namespace {

const QString probeNonce = QStringLiteral("TOLLVANE-ANSWER-FENCE-PROBE");

FenceParts splitMarker(const QString& marker)
{
    const QStringList parts = marker.split(probeNonce);
    if (parts.size() == 2)
        return {parts[0], parts[1]};
    return {marker, QString()};
}

QString trimmedBlanks(const QString& line)
{
    return TranscriptText::trimmedSpacesAndTabs(line).toString();
}

bool holds(const QString& line, const FenceParts& parts)
{
    const qsizetype at = line.indexOf(parts.prefix);
    if (at < 0)
        return false;
    return parts.suffix.isEmpty() || line.indexOf(parts.suffix, at + parts.prefix.size()) >= 0;
}

// For each position, the next position at or after it holding each marker; `count` where there is none.
struct NextIndex {
    const QChar* chars = nullptr;
    int count = 0;
    std::vector<int> backtick, star, underscore, closeBracket, closeParen, doubleStar;

    NextIndex(const QString& text, qint64& steps)
        : chars(text.constData())
        , count(int(text.size()))
    {
        for (auto* table : {&backtick, &star, &underscore, &closeBracket, &closeParen, &doubleStar})
            table->assign(size_t(count) + 1, count);
        for (int k = count - 1; k >= 0; --k) {
            const QChar c = chars[k];
            const auto next = [&](std::vector<int>& table, bool here) { table[size_t(k)] = here ? k : table[size_t(k) + 1]; };
            next(backtick, c == u'`');
            next(star, c == u'*');
            next(underscore, c == u'_');
            next(closeBracket, c == u']');
            next(closeParen, c == u')');
            next(doubleStar, c == u'*' && k + 1 < count && chars[k + 1] == u'*');
        }
        steps += count;
    }

    std::optional<int> find(const std::vector<int>& table, int from, qint64& steps) const
    {
        ++steps;
        if (from > count)
            return std::nullopt;
        const int at = table[size_t(from)];
        return at < count ? std::optional<int>(at) : std::nullopt;
    }
};

struct Found {
    AgentAnswerSpan span;
    int next = 0;
};

std::optional<Found> spanAt(int i, const NextIndex& next, int& linkBudget, qint64& steps)
{
    const QChar* c = next.chars;
    const auto between = [&](int from, int to) { return QString(c + from, to - from); };
    const auto emphasised = [&](int from, int to, int bit, int after) {
        return Found{{between(from, to), {bit}, std::nullopt}, after};
    };
    switch (c[i].unicode()) {
    case u'`':
        if (const auto close = next.find(next.backtick, i + 1, steps))
            return emphasised(i + 1, *close, AgentAnswerEmphasis::code, *close + 1);
        return std::nullopt;
    case u'*':
        ++steps;
        if (i + 1 < next.count && c[i + 1] == u'*') {
            if (const auto close = next.find(next.doubleStar, i + 2, steps))
                return emphasised(i + 2, *close, AgentAnswerEmphasis::bold, *close + 2);
            return std::nullopt;
        }
        if (const auto close = next.find(next.star, i + 1, steps))
            return emphasised(i + 1, *close, AgentAnswerEmphasis::italic, *close + 1);
        return std::nullopt;
    case u'_':
        if (const auto close = next.find(next.underscore, i + 1, steps))
            return emphasised(i + 1, *close, AgentAnswerEmphasis::italic, *close + 1);
        return std::nullopt;
    case u'[': {
        if ((i > 0 && c[i - 1] == u'!') || linkBudget < 1)
            return std::nullopt;
        const auto bracket = next.find(next.closeBracket, i + 1, steps);
        if (!bracket || *bracket + 1 >= next.count || c[*bracket + 1] != u'(')
            return std::nullopt;
        const auto paren = next.find(next.closeParen, *bracket + 2, steps);
        if (!paren)
            return std::nullopt;
        --linkBudget;
        return Found{{between(i + 1, *bracket), {}, between(*bracket + 2, *paren)}, *paren + 1};
    }
    default:
        return std::nullopt;
    }
}

struct Builder {
    QList<AgentAnswerBlock> blocks;
    QStringList paragraph;
    int linkBudget = linkLimit;
    qint64 steps = 0;

    QList<AgentAnswerSpan> spans(const QString& text)
    {
        qint64 run = 0;
        QList<AgentAnswerSpan> out = inlineSpans(text, linkBudget, run);
        steps += run;
        return out;
    }
    void flushParagraph()
    {
        const QString joined = paragraph.join(u'\n');
        paragraph.clear();
        if (joined.trimmed().isEmpty())
            return;
        AgentAnswerBlock block;
        block.kind = AgentAnswerBlock::Kind::paragraph;
        block.spans = spans(joined);
        blocks.append(std::move(block));
    }
    void literal(const QStringList& lines, qsizetype from, qsizetype to)
    {
        flushParagraph();
        AgentAnswerBlock block;
        block.kind = AgentAnswerBlock::Kind::literal;
        block.literal = lines.mid(from, to - from + 1).join(u'\n');
        blocks.append(std::move(block));
    }
};

std::optional<qsizetype> fencedRegionEnd(qsizetype i, const QStringList& lines)
{
    const QString& line = lines[i];
    if (!containsFenceMarker(line))
        return std::nullopt;
    const FenceParts& open = fenceOpenParts();
    if (!holds(line, open))
        return i;
    const FenceParts& close = fenceCloseParts();
    for (qsizetype j = i + 1; j < lines.size(); ++j)
        if (holds(lines[j], close))
            return j;
    return i;
}

qsizetype codeFenceEnd(qsizetype i, const QStringList& lines)
{
    for (qsizetype j = i + 1; j < lines.size(); ++j)
        if (trimmedBlanks(lines[j]).startsWith(QLatin1String("```")))
            return j;
    return lines.size() - 1;
}

} // namespace

const FenceParts& fenceOpenParts()
{
    static const FenceParts parts = splitMarker(AgentDataFence::openMarker(probeNonce));
    return parts;
}

const FenceParts& fenceCloseParts()
{
    static const FenceParts parts = splitMarker(AgentDataFence::closeMarker(probeNonce));
    return parts;
}

bool containsFenceMarker(const QString& line)
{
    return holds(line, fenceOpenParts()) || holds(line, fenceCloseParts());
}

std::optional<std::pair<int, QString>> heading(const QString& trimmed)
{
    int level = 0;
    while (level < trimmed.size() && trimmed[level] == u'#')
        ++level;
    if (level < 1 || level > 3 || level >= trimmed.size() || trimmed[level] != u' ')
        return std::nullopt;
    return std::pair{level, trimmed.mid(level + 1)};
}

std::optional<QString> bulletBody(const QString& trimmed)
{
    for (const char* prefix : {"- ", "* ", "+ "})
        if (trimmed.startsWith(QLatin1String(prefix)))
            return trimmed.mid(2);
    return std::nullopt;
}

std::optional<std::pair<qint64, QString>> orderedBody(const QString& trimmed)
{
    qsizetype digits = 0;
    while (digits < trimmed.size() && trimmed[digits].isNumber())
        ++digits;
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    const qint64 number = trimmed.left(digits).toLongLong(&ok, 10);
    if (!ok || trimmed.mid(digits, 2) != QLatin1String(". "))
        return std::nullopt;
    return std::pair{number, trimmed.mid(digits + 2)};
}

QList<AgentAnswerSpan> inlineSpans(const QString& text, int& linkBudget, qint64& steps)
{
    QList<AgentAnswerSpan> out;
    const NextIndex next(text, steps);
    QString plain;
    const auto emitPlain = [&] {
        if (!plain.isEmpty())
            out.append({std::exchange(plain, QString()), {}, std::nullopt});
    };
    for (int i = 0; i < next.count;) {
        ++steps;
        if (auto found = spanAt(i, next, linkBudget, steps)) {
            emitPlain();
            out.append(std::move(found->span));
            i = found->next;
        } else {
            plain.append(next.chars[i]);
            ++i;
        }
    }
    emitPlain();
    return out;
}

AgentAnswerDocument parse(const QString& text, qint64* steps)
{
    const QStringList lines = text.split(u'\n');
    Builder b;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto end = fencedRegionEnd(i, lines)) {
            b.literal(lines, i, *end);
            i = *end;
            continue;
        }
        const QString t = trimmedBlanks(lines[i]);
        if (t.startsWith(QLatin1String("```"))) {
            const qsizetype end = codeFenceEnd(i, lines);
            b.literal(lines, i, end);
            i = end;
            continue;
        }
        if (t.isEmpty()) {
            b.flushParagraph();
            continue;
        }
        AgentAnswerBlock block;
        if (const auto h = heading(t)) {
            block.kind = AgentAnswerBlock::Kind::heading;
            block.level = h->first;
            block.spans = b.spans(h->second);
        } else if (const auto bullet = bulletBody(t)) {
            block.kind = AgentAnswerBlock::Kind::bullet;
            block.spans = b.spans(*bullet);
        } else if (const auto item = orderedBody(t)) {
            block.kind = AgentAnswerBlock::Kind::ordered;
            block.number = item->first;
            block.spans = b.spans(item->second);
        } else {
            b.paragraph.append(lines[i]);
            continue;
        }
        // The item's own links were counted first; then the paragraph above it closes.
        b.flushParagraph();
        b.blocks.append(std::move(block));
    }
    b.flushParagraph();
    if (steps)
        *steps = b.steps;
    return {std::move(b.blocks)};
}

} // namespace tollvane::AgentAnswerMarkdown
