#include "editor/text/TextCommandSet.h"

#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

int TextCommandSet::verticalTarget(int index, Affinity affinity, qreal dy, qreal& goalX, Affinity* resultAffinity) const
{
    if (goalX < 0)
        goalX = m_layout.caretRectForCharacterIndex(index, affinity).x();
    const LineFragment line = m_layout.lineFragmentForGlyphAtIndex(index, affinity);
    // One line: just past the line's edge; a page: that far from the line's middle.
    qreal y = dy < 0 ? line.rect.top() - 0.5 : line.rect.bottom() + 0.5;
    if (std::abs(dy) > 1)
        y = line.rect.center().y() + dy;
    if (resultAffinity)
        *resultAffinity = Affinity::downstream;
    if (y < 0)
        return 0;
    if (y >= m_layout.usedRectForTextContainer().height())
        return m_storage.length();
    return m_layout.insertionIndexForPoint(QPointF(goalX, y), resultAffinity);
}

TextCommandSet::Move TextCommandSet::lineEnd(const TextSelection& sel, bool extend) const
{
    const LineFragment line = m_layout.lineFragmentForGlyphAtIndex(sel.head, sel.affinity);
    const int end = line.range.end();
    // Before the line's own break; at a soft wrap the caret stays on this line (upstream).
    const bool holdsBreak = end > 0 && m_storage.string().at(end - 1) == QLatin1Char('\n');
    const bool downstream = holdsBreak || (!extend && end == m_storage.length());
    return {holdsBreak ? end - 1 : end, downstream ? Affinity::downstream : Affinity::upstream, extend};
}

std::optional<TextCommandSet::Move> TextCommandSet::move(
    TextCommand command, const TextSelection& sel, qreal& goalX, qreal page) const
{
    using C = TextCommand;
    const auto down = Affinity::downstream;
    const auto vertical = [&](int from, qreal dy, bool extend) {
        Affinity affinity = down;
        const int target = verticalTarget(from, sel.affinity, dy, goalX, &affinity);
        return Move {target, affinity, extend};
    };
    const auto lineStart = [&](bool extend) {
        return Move {m_layout.lineFragmentForGlyphAtIndex(sel.head, sel.affinity).range.location, down, extend};
    };
    const bool empty = sel.range.isEmpty();
    switch (command) {
    case C::moveLeft:
        goalX = -1;
        return Move {empty ? m_storage.previousComposedBoundary(sel.range.location) : sel.range.location, down, false};
    case C::moveRight:
        goalX = -1;
        return Move {empty ? m_storage.nextComposedBoundary(sel.range.location) : sel.range.end(), down, false};
    case C::moveLeftAndModifySelection:
        goalX = -1;
        return Move {m_storage.previousComposedBoundary(sel.head), down, true};
    case C::moveRightAndModifySelection:
        goalX = -1;
        return Move {m_storage.nextComposedBoundary(sel.head), down, true};
    case C::moveWordLeft:
        goalX = -1;
        return Move {m_storage.wordBoundary(sel.range.location, false), down, false};
    case C::moveWordRight:
        goalX = -1;
        return Move {m_storage.wordBoundary(sel.range.end(), true), down, false};
    case C::moveWordLeftAndModifySelection:
        goalX = -1;
        return Move {m_storage.wordBoundary(sel.head, false), down, true};
    case C::moveWordRightAndModifySelection:
        goalX = -1;
        return Move {m_storage.wordBoundary(sel.head, true), down, true};
    case C::moveUp:
        return vertical(sel.range.location, -1, false);
    case C::moveDown:
        return vertical(empty ? sel.range.location : sel.range.end(), 1, false);
    case C::moveUpAndModifySelection:
        return vertical(sel.head, -1, true);
    case C::moveDownAndModifySelection:
        return vertical(sel.head, 1, true);
    case C::pageUp:
        return vertical(sel.head, -page, false);
    case C::pageDown:
        return vertical(sel.head, page, false);
    case C::pageUpAndModifySelection:
        return vertical(sel.head, -page, true);
    case C::pageDownAndModifySelection:
        return vertical(sel.head, page, true);
    case C::moveToBeginningOfLine:
        goalX = -1;
        return lineStart(false);
    case C::moveToEndOfLine:
        goalX = -1;
        return lineEnd(sel, false);
    case C::moveToBeginningOfLineAndModifySelection:
        return lineStart(true);
    case C::moveToEndOfLineAndModifySelection:
        return lineEnd(sel, true);
    case C::moveToBeginningOfDocument:
        goalX = -1;
        return Move {0, down, false};
    case C::moveToEndOfDocument:
        goalX = -1;
        return Move {m_storage.length(), down, false};
    case C::moveToBeginningOfDocumentAndModifySelection:
        return Move {0, down, true};
    case C::moveToEndOfDocumentAndModifySelection:
        return Move {m_storage.length(), down, true};
    default:
        return std::nullopt;
    }
}

std::optional<TextRange> TextCommandSet::deletion(TextCommand command, const TextSelection& sel) const
{
    using C = TextCommand;
    const int at = sel.range.location;
    const int length = m_storage.length();
    const QString& text = m_storage.string();
    switch (command) {
    case C::deleteBackward:
        return at > 0 ? TextRange::fromBounds(m_storage.previousComposedBoundary(at), at) : TextRange(at, 0);
    case C::deleteForward:
        return at < length ? TextRange::fromBounds(at, m_storage.nextComposedBoundary(at)) : TextRange(at, 0);
    case C::deleteWordBackward:
        return TextRange::fromBounds(m_storage.wordBoundary(at, false), at);
    case C::deleteWordForward:
        return TextRange::fromBounds(at, m_storage.wordBoundary(at, true));
    case C::deleteToBeginningOfLine: {
        // At the line's start the key takes the character before (the break that joins the lines).
        const int start = m_layout.lineFragmentForGlyphAtIndex(at, sel.affinity).range.location;
        return TextRange::fromBounds(start < at ? start : m_storage.previousComposedBoundary(at), at);
    }
    case C::deleteToEndOfLine: {
        if (at >= length)
            return TextRange(at, 0);
        const LineFragment line = m_layout.lineFragmentForGlyphAtIndex(at, sel.affinity);
        int end = std::min(line.range.end(), length);
        if (end > 0 && text.at(end - 1) == QLatin1Char('\n'))
            --end;
        return TextRange::fromBounds(at, end > at ? end : m_storage.nextComposedBoundary(at));
    }
    case C::deleteToBeginningOfParagraph: {
        if (at == 0)
            return TextRange(at, 0);
        const int start = int(text.lastIndexOf(QLatin1Char('\n'), at - 1)) + 1;
        return TextRange::fromBounds(start < at ? start : at - 1, at);
    }
    case C::deleteToEndOfParagraph: {
        if (at >= text.size())
            return TextRange(at, 0);
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), at);
        const int end = feed < 0 ? int(text.size()) : int(feed);
        return TextRange::fromBounds(at, end > at ? end : at + 1);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> TextCommandSet::typedText(TextCommand command)
{
    switch (command) {
    case TextCommand::insertNewline:
        return QStringLiteral("\n");
    case TextCommand::insertTab:
    case TextCommand::insertTabIgnoringFieldEditor:
        return QStringLiteral("\t");
    default:
        return std::nullopt;
    }
}

TextCommandSet::Edit TextCommandSet::insertion(
    const QString& text, const TextSelection& sel, TextRange marked, TextRange replacementRange) const
{
    const TextRange range = replacementRange.location >= 0 ? replacementRange.clamped(m_storage.length())
                                                           : (marked.length > 0 ? marked : sel.range);
    return {range, text, TextRange(range.location + int(text.size()), 0)};
}

std::optional<TextCommandSet::Edit> TextCommandSet::edit(TextCommand command, const TextSelection& sel) const
{
    switch (command) {
    case TextCommand::transpose:
        return transposition(sel);
    case TextCommand::uppercaseWord:
    case TextCommand::lowercaseWord:
    case TextCommand::capitalizeWord:
        return caseChange(command, sel);
    case TextCommand::deleteBackwardByDecomposingPreviousCharacter:
        return decomposingBackspace(sel);
    default:
        return std::nullopt;
    }
}

std::optional<TextCommandSet::Edit> TextCommandSet::transposition(const TextSelection& sel) const
{
    if (!sel.range.isEmpty())
        return std::nullopt;
    int at = sel.range.location;
    const TextRange line = m_storage.paragraphContentRange(m_storage.paragraphIndex(at));
    if (at == line.end()) // at the end of a line: the two characters before the caret
        at = m_storage.previousComposedBoundary(at);
    if (at <= line.location || at >= line.end())
        return std::nullopt;
    const TextRange second = m_storage.rangeOfComposedCharacterSequence(at);
    const TextRange first = m_storage.rangeOfComposedCharacterSequence(second.location - 1);
    const QString& text = m_storage.string();
    const QString swapped = text.mid(second.location, second.length) + text.mid(first.location, first.length);
    return Edit {TextRange::fromBounds(first.location, second.end()), swapped, TextRange(second.end(), 0)};
}

std::optional<TextCommandSet::Edit> TextCommandSet::caseChange(TextCommand command, const TextSelection& sel) const
{
    const bool caret = sel.range.isEmpty();
    const TextRange range = caret ? m_storage.wordRange(sel.range.location) : sel.range;
    if (range.isEmpty())
        return std::nullopt;
    const QString text = m_storage.string().mid(range.location, range.length);
    QString changed;
    if (command == TextCommand::uppercaseWord) {
        changed = text.toUpper();
    } else {
        changed = text.toLower();
        if (command == TextCommand::capitalizeWord) {
            bool startOfWord = true;
            for (QChar& c : changed) {
                if (c.isLetterOrNumber()) {
                    if (startOfWord)
                        c = c.toUpper();
                    startOfWord = false;
                } else {
                    startOfWord = true;
                }
            }
        }
    }
    return Edit {range, changed, caret ? sel.range : TextRange(range.location, int(changed.size()))};
}

std::optional<TextCommandSet::Edit> TextCommandSet::decomposingBackspace(const TextSelection& sel) const
{
    const int at = sel.range.location;
    if (!sel.range.isEmpty() || at == 0)
        return std::nullopt;
    const int from = m_storage.previousComposedBoundary(at);
    const TextRange cluster = TextRange::fromBounds(from, at);
    const QString character = m_storage.string().mid(from, at - from);
    QString decomposed = character.normalized(QString::NormalizationForm_D);
    // Drop the last code point of the decomposition; a lone base character goes whole.
    const int last = decomposed.size() >= 2 && decomposed.at(decomposed.size() - 1).isLowSurrogate()
            && decomposed.at(decomposed.size() - 2).isHighSurrogate()
        ? 2
        : 1;
    decomposed.chop(last);
    if (decomposed.isEmpty() || QStringView(decomposed).back().isHighSurrogate())
        return Edit {cluster, QString(), TextRange(from, 0)};
    // Keep the note's form: a precomposed character stays precomposed.
    const QString rest = character == character.normalized(QString::NormalizationForm_C)
        ? decomposed.normalized(QString::NormalizationForm_C)
        : decomposed;
    return Edit {cluster, rest, TextRange(from + int(rest.size()), 0)};
}

TextCommandSet::UndoStep TextCommandSet::undoStep(TextRange range, const QString& replacement) const
{
    range = range.clamped(m_storage.length());
    return {TextRange(range.location, int(replacement.size())), m_storage.attributedSubstring(range)};
}

TextCommandSet::Replay TextCommandSet::replay(const UndoStep& step) const
{
    const TextRange target = step.after.clamped(m_storage.length());
    return {target, step.before, TextRange(target.location, step.before.length())};
}

} // namespace tollvane
