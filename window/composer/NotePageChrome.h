#pragma once
#include "editor/inline/EmojiPicker.h"
#include "vault/VaultDoc.h"
#include "window/notechrome/NoteFooterStats.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class VaultBrowserModel;

// The note page's title and page icon row: which form the title takes, whether an icon may be set, the
// picker's target and the date under a read-only title. Pure.
struct NoteTitleHeaderModel {
    enum class Layout { reading, editor };
    // Reading only while the main window may edit the note and no draft is seeded.
    static Layout layout(bool mainWindowEditable, bool draftSeeded);
    static bool canSetIcon(const VaultDoc& doc) { return !doc.isLocked && !doc.isDamaged; }
    static EmojiPickerTarget pickerTarget(const VaultDoc& doc);
    static std::optional<QString> dateLine(const VaultDoc& doc, const QTimeZone& zone = QTimeZone::systemTimeZone());
};

// The title field's line-break guard: a pasted or typed line break becomes one space.
struct TitleLineBreakGuard {
    static bool isLineBreak(char16_t c);
    // The value to put back in the field, or none when it holds no line break.
    static std::optional<QString> afterEdit(const QString& value);
};

// The line under the note: words, characters, backlinks and properties, each through its plural format.
struct NoteFooterCaption {
    int words = 0;
    int characters = 0;
    std::optional<int> backlinks = 0; // none until the vault's links are indexed
    int properties = 0;
    bool operator==(const NoteFooterCaption&) const = default;

    QStringList texts() const;
    static QString wordsText(int n);
    static QString charactersText(int n);
    static QString backlinksText(std::optional<int> n);
    static QString propertiesText(int n);
};

// The frontmatter key count of the last raw text asked for.
class PropertiesCountMemo {
public:
    int count(const QString& rawText);
    int computeCount() const { return m_computeCount; }

private:
    std::optional<QString> m_lastRaw;
    int m_lastCount = 0;
    int m_computeCount = 0;
};

// What the footer draws while the page renders: each figure from a cache that answers at once while its key is
// unchanged. Word and character figures are only ever recounted now (draft seeded or saved) or after the typing
// pause, never while drawing. Main thread.
class NoteFooterCaptionModel {
public:
    explicit NoteFooterCaptionModel(NoteWordCountCache::Schedule schedule);
    NoteFooterCaption caption(const VaultDoc& doc, const VaultBrowserModel& lib);
    // The window's backlink count from its vault index (none while it is first built); without one the footer
    // scans the library itself.
    void setBacklinkCount(std::function<std::optional<int>(const VaultDoc&)> count)
    {
        m_backlinkCount = std::move(count);
    }

    void recountNow(const QString& liveBody) { m_words.recountNow(liveBody); }
    // `liveBody` is read when the pause is over; `redraw` runs when the figures changed.
    void scheduleRecount(std::function<QString()> liveBody, std::function<void()> redraw)
    {
        m_words.recountLater(std::move(liveBody), std::move(redraw));
    }
    const NoteWordCountCache& wordCount() const { return m_words; }
    const NoteFooterStatsCache& backlinkCache() const { return m_backlinks; }
    const PropertiesCountMemo& propertiesMemo() const { return m_properties; }

private:
    NoteWordCountCache m_words;
    NoteFooterStatsCache m_backlinks;
    PropertiesCountMemo m_properties;
    std::function<std::optional<int>(const VaultDoc&)> m_backlinkCount;
};

} // namespace tollvane
