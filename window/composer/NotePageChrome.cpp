#include "window/composer/NotePageChrome.h"

#include "reader/ReaderDecisions.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/NoteHeaderModel.h"

namespace tollvane {

NoteTitleHeaderModel::Layout NoteTitleHeaderModel::layout(bool mainWindowEditable, bool draftSeeded)
{
    return mainWindowEditable && !draftSeeded ? Layout::reading : Layout::editor;
}

EmojiPickerTarget NoteTitleHeaderModel::pickerTarget(const VaultDoc& doc)
{
    return EmojiPickerTarget::page(doc.path, EmojiPickerTarget::Anchor::title);
}

std::optional<QString> NoteTitleHeaderModel::dateLine(const VaultDoc& doc, const QTimeZone& zone)
{
    return ReaderDateLine::resolve(doc.created, zone);
}

bool TitleLineBreakGuard::isLineBreak(char16_t c)
{
    switch (c) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

std::optional<QString> TitleLineBreakGuard::afterEdit(const QString& value)
{
    for (const QChar c : value)
        if (isLineBreak(c.unicode()))
            return NoteTitleSanitize::collapseNewlines(value);
    return std::nullopt;
}

QString NoteFooterCaption::wordsText(int n)
{
    return LibraryCopy::footerWords(n);
}

QString NoteFooterCaption::charactersText(int n)
{
    return LibraryCopy::footerCharacters(n);
}

QString NoteFooterCaption::backlinksText(std::optional<int> n)
{
    return n ? LibraryCopy::footerBacklinks(*n) : LibraryCopy::footerBacklinksCounting();
}

QString NoteFooterCaption::propertiesText(int n)
{
    return LibraryCopy::footerProperties(n);
}

QStringList NoteFooterCaption::texts() const
{
    return {wordsText(words), charactersText(characters), backlinksText(backlinks), propertiesText(properties)};
}

int PropertiesCountMemo::count(const QString& rawText)
{
    if (m_lastRaw && *m_lastRaw == rawText)
        return m_lastCount;
    ++m_computeCount;
    m_lastCount = NoteFooterStats::propertiesCount(rawText);
    m_lastRaw = rawText;
    return m_lastCount;
}

NoteFooterCaptionModel::NoteFooterCaptionModel(NoteWordCountCache::Schedule schedule)
    : m_words(std::move(schedule))
{
}

NoteFooterCaption NoteFooterCaptionModel::caption(const VaultDoc& doc, const VaultBrowserModel& lib)
{
    NoteFooterCaption c;
    c.words = m_words.words();
    c.characters = m_words.characters();
    c.backlinks = m_backlinkCount ? m_backlinkCount(doc)
                                  : m_backlinks.count(doc.title, doc.path, lib.docs(), lib.docsGeneration());
    c.properties = m_properties.count(lib.noteBody().raw);
    return c;
}

} // namespace tollvane
