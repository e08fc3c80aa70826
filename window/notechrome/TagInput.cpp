#include "window/notechrome/TagInput.h"
#include "vault/notes/NoteEditPlan.h"

namespace tollvane {

QString TagSuggestion::trimmed(const QString& typed)
{
    QString t = typed.trimmed();
    while (t.startsWith(QLatin1Char('#')))
        t.remove(0, 1);
    return t.trimmed();
}

QStringList TagSuggestion::matches(
    const QStringList& vocabulary, const QString& typed, const QStringList& existing, int limit)
{
    const QString query = trimmed(typed).toLower();
    if (query.isEmpty() || limit <= 0)
        return {};
    QStringList excluded;
    for (const QString& tag : existing)
        excluded.append(tag.toLower());
    QStringList prefix, inner;
    for (const QString& entry : vocabulary) {
        const QString form = entry.toLower();
        if (excluded.contains(form))
            continue;
        if (form.startsWith(query))
            prefix.append(entry);
        else if (form.contains(query))
            inner.append(entry);
    }
    return (prefix + inner).mid(0, limit);
}

std::optional<int> TagSuggestion::moveHighlight(std::optional<int> current, int step, int count)
{
    if (count <= 0)
        return std::nullopt;
    if (!current)
        return step < 0 ? count - 1 : 0;
    const int clamped = std::clamp(*current, 0, count - 1);
    return ((clamped + step) % count + count) % count;
}

TagTokenInput::State TagTokenInput::commitReturn(const State& state)
{
    if (state.fieldText.trimmed().isEmpty())
        return state;
    return {NoteEditPlan::sanitizedTags(state.tags + QStringList{state.fieldText}), QString()};
}

TagTokenInput::State TagTokenInput::textChanged(const State& state, const QString& text)
{
    if (!text.contains(QLatin1Char(',')))
        return {state.tags, text};
    const QStringList pieces = text.split(QLatin1Char(','));
    QStringList tags = state.tags;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        tags = NoteEditPlan::sanitizedTags(tags + QStringList{pieces[i]});
    return {tags, pieces.last()};
}

TagTokenInput::State TagTokenInput::backspaceOnEmptyField(const State& state)
{
    if (!state.fieldText.isEmpty() || state.tags.isEmpty())
        return state;
    State out = state;
    out.tags.removeLast();
    return out;
}

} // namespace tollvane
