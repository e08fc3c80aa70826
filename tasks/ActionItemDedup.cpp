#include "tasks/ActionItemDedup.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <cmath>

namespace tollvane {

namespace {

qsizetype characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return text.isEmpty() ? 0 : count;
}

QString ownerKey(const std::optional<QString>& owner)
{
    return owner ? owner->trimmed().toLower() : QString();
}

bool duplicates(const ActionItem& kept, const ActionItem& incoming)
{
    const QSet<QString> tk = ActionItemDedup::contentTokens(kept.text);
    const QSet<QString> ti = ActionItemDedup::contentTokens(incoming.text);
    if (tk.isEmpty() || ti.isEmpty())
        return false;
    bool candidate = tk == ti || tk.contains(ti) || ti.contains(tk);
    if (!candidate) {
        if (QSet<QString>(tk).intersect(ti).size() < 2)
            return false;
        candidate = ActionItemDedup::dice(tk, ti) >= 0.8;
    }
    const QString a = ownerKey(kept.owner);
    const QString b = ownerKey(incoming.owner);
    return candidate && (a.isEmpty() || b.isEmpty() || a == b);
}

QString mostSpecificText(const QString& kept, const QString& incoming)
{
    const qsizetype a = ActionItemDedup::contentTokens(kept).size();
    const qsizetype b = ActionItemDedup::contentTokens(incoming).size();
    if (a != b)
        return a > b ? kept : incoming;
    return characters(incoming) > characters(kept) ? incoming : kept;
}

std::vector<ActionItem> singlePass(const std::vector<ActionItem>& items)
{
    std::vector<ActionItem> result;
    for (const ActionItem& incoming : items) {
        auto kept
            = std::find_if(result.begin(), result.end(), [&](const ActionItem& k) { return duplicates(k, incoming); });
        if (kept != result.end())
            *kept = ActionItemDedup::merged(*kept, incoming);
        else
            result.push_back(incoming);
    }
    return result;
}

} // namespace

const QSet<QString>& ActionItemDedup::dedupStopwords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word : {"a", "about", "all", "an", "and", "any", "are", "as", "at", "be", "been", "before",
                 "both", "but", "by", "can", "could", "did", "do", "does", "for", "from", "had", "has", "have", "he",
                 "her", "him", "his", "i", "if", "in", "into", "is", "it", "its", "just", "may", "me", "might", "must",
                 "my", "no", "nor", "not", "of", "off", "on", "once", "only", "onto", "or", "our", "out", "over", "own",
                 "per", "she", "should", "so", "some", "such", "than", "that", "the", "their", "them", "then", "there",
                 "these", "they", "this", "those", "through", "to", "too", "under", "until", "up", "upon", "us", "very",
                 "was", "we", "were", "what", "when", "where", "which", "while", "who", "whom", "why", "will", "with",
                 "would", "you", "your"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

QString ActionItemDedup::stem(const QString& word)
{
    QString out = word;
    for (const char* suffix : {"ing", "ed", "es", "s"}) {
        const QString s = QString::fromLatin1(suffix);
        if (!out.endsWith(s))
            continue;
        const QString shorter = out.chopped(s.size());
        if (characters(shorter) >= 4)
            out = shorter;
        break; // only the first suffix that matches is tried
    }
    if (out.endsWith(u'e') && characters(out.chopped(1)) >= 4)
        out.chop(1);
    return out;
}

QSet<QString> ActionItemDedup::contentTokens(const QString& text)
{
    QSet<QString> tokens;
    QString word;
    const auto flush = [&] {
        if (!word.isEmpty() && !dedupStopwords().contains(word))
            tokens.insert(stem(word));
        word.clear();
    };
    const QString lower = text.toLower();
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const bool pair = lower[i].isHighSurrogate() && i + 1 < lower.size();
        const char32_t code = pair ? QChar::surrogateToUcs4(lower[i], lower[i + 1]) : lower[i].unicode();
        if (QChar::isLetterOrNumber(code))
            word += pair ? lower.mid(i, 2) : QString(lower[i]);
        else
            flush();
        i += pair ? 1 : 0;
    }
    flush();
    return tokens;
}

double ActionItemDedup::dice(const QSet<QString>& a, const QSet<QString>& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const double shared = double(QSet<QString>(a).intersect(b).size());
    return std::round(2 * shared / double(a.size() + b.size()) * 1000) / 1000;
}

ActionItem ActionItemDedup::merged(const ActionItem& kept, const ActionItem& incoming)
{
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    ActionItem out;
    out.text = mostSpecificText(kept.text, incoming.text);
    out.owner = incoming.owner ? incoming.owner : kept.owner;
    out.due = incoming.due ? incoming.due : kept.due;
    if (out.due && !day.match(*out.due).hasMatch())
        out.due.reset();
    out.priority = incoming.priority != TaskPriority::normal ? incoming.priority : kept.priority;
    // Two uncertain guesses at the owner stay uncertain: a low "me" must not become the user's own task.
    const bool sure = kept.ownerConfidence == ActionItem::OwnerConfidence::high
        || incoming.ownerConfidence == ActionItem::OwnerConfidence::high;
    out.ownerConfidence = sure ? ActionItem::OwnerConfidence::high : ActionItem::OwnerConfidence::low;
    return out;
}

std::vector<ActionItem> ActionItemDedup::merge(const std::vector<ActionItem>& items)
{
    if (items.size() < 2)
        return items;
    std::vector<ActionItem> current = items;
    for (size_t pass = 0; pass < items.size(); ++pass) {
        std::vector<ActionItem> next = singlePass(current);
        if (next == current)
            return next;
        current = std::move(next);
    }
    return current;
}

} // namespace tollvane
