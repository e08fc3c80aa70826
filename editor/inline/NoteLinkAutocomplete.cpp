#include "editor/inline/NoteLinkAutocomplete.h"

#include <QSet>
#include <algorithm>

namespace tollvane {

bool NoteLinkAutocomplete::shouldTriggerOnSecondBracket(QStringView text, qint64 caretLocation)
{
    const qint64 c = std::min<qint64>(caretLocation, text.size());
    return c > 0 && text[c - 1] == u'[';
}

std::optional<NoteLinkAutocomplete::OpenState> NoteLinkAutocomplete::updatedOpenState(
    QStringView text, qint64 k, const OpenState& open)
{
    const qint64 t = open.triggerLocation;
    if (t < 0 || t + 1 >= text.size() || text.mid(t, 2) != u"[[")
        return std::nullopt;
    if (k < t + 2 || k > text.size())
        return std::nullopt;
    return OpenState {t, text.mid(t + 2, k - t - 2).toString(), 0};
}

QStringList NoteLinkAutocomplete::matchingTitles(QStringView query, const QList<VaultDoc>& docs, int limit)
{
    const QString q = query.toString().toLower();
    QList<const VaultDoc*> candidates;
    for (const VaultDoc& doc : docs)
        if (q.isEmpty() || doc.title.toLower().contains(q))
            candidates << &doc;
    std::stable_sort(candidates.begin(), candidates.end(), [](const VaultDoc* a, const VaultDoc* b) {
        if (a->created.has_value() != b->created.has_value())
            return a->created.has_value();
        if (a->created && *a->created != *b->created)
            return *a->created > *b->created;
        return a->title < b->title;
    });
    QStringList out;
    QSet<QString> seen;
    for (const VaultDoc* doc : candidates) {
        if (out.size() >= limit)
            break;
        const QString folded = doc->title.toLower();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        out << doc->title;
    }
    return out;
}

NoteLinkAutocomplete::Completion NoteLinkAutocomplete::applyCompletion(
    QStringView text, const OpenState& open, const QString& title)
{
    QString out = text.toString();
    const qint64 start = std::clamp<qint64>(open.triggerLocation + 2, 0, out.size());
    const qint64 length = std::clamp<qint64>(open.query.size(), 0, out.size() - start);
    out.replace(start, length, title);
    const qint64 g = start + title.size();
    if (QStringView(out).mid(g, 2) != u"]]")
        out.insert(g, u"]]"_qs);
    return {out, g + 2};
}

} // namespace tollvane
