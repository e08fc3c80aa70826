#pragma once
#include "services/PrefsTypes.h"
#include "vault/VaultDoc.h"
#include "vault/browser/VaultDocsView.h"
#include "window/library/NotesListDateColumn.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tollvane {

// A row's line of body text as UTF-8: the list holds a row for every note of the vault and draws a screenful of
// them.
class NotesListSnippet {
public:
    NotesListSnippet() = default;
    NotesListSnippet(const QString& text);
    // The text where it stands in `source` (the note's body), sharing the body's bytes and read from them when the
    // row is drawn: a copy of every note's first line took a tenth of what the bodies take. Copied where the text
    // is not in `source`.
    NotesListSnippet(const QString& text, const PackedBody& source);
    QString text() const;
    operator QString() const { return text(); }
    bool isEmpty() const { return m_length == 0; }
    // Whether this line keeps alive a body other than `body` (a line copied at its own size keeps only itself).
    bool keepsOtherBody(const PackedBody& body) const
    {
        return m_source.size() != m_length && !m_source.sharesBuffer(body);
    }
    // Whether the line is read from `body` itself (an empty line from an empty body): the same body gives it again.
    bool isReadFrom(const PackedBody& body) const { return m_source.sharesBuffer(body); }
    friend bool operator==(const NotesListSnippet& a, const NotesListSnippet& b) { return a.text() == b.text(); }
    friend bool operator==(const NotesListSnippet& a, const QString& b) { return a.text() == b; }

private:
    PackedBody m_source; // the note's body, or the line alone
    qint32 m_at = 0;
    qint32 m_length = 0;
};

namespace NotesListKindIcon {
enum class Kind : quint8 { dictation, meeting, task, note };
Kind kind(const QString& folder, const QStringList& tags);
QString symbol(Kind kind);
} // namespace NotesListKindIcon

// One row of the notes list, identified by the note's path.
struct NotesListRow {
    QString id;
    QString title;
    NotesListSnippet snippet;
    std::optional<NotesListInstant> date; // its creation instant: the recency sort's key and its date text's
    QString folder;
    NotesListKindIcon::Kind kind = NotesListKindIcon::Kind::note;
    bool isPhoneOriginMeeting = false;
    // Under a search: the line shown is the search's match context, asked when the row is drawn (a search over a
    // large vault matches far more rows than are ever on screen).
    bool contextWhenDrawn = false;
    // "mic", "video", "checkmark.square" or "note.text"
    QString icon() const { return NotesListKindIcon::symbol(kind); }
    bool operator==(const NotesListRow&) const = default;
};

// A title's collation key, made the first time a title sort needs it, in the locale of the build that sorts (the
// rows of one memo or build share one); safe on any thread. A copy starts without a key.
class NotesListTitleKey {
public:
    NotesListTitleKey() = default;
    NotesListTitleKey(const NotesListTitleKey&) { }
    NotesListTitleKey& operator=(const NotesListTitleKey&) { return *this; }
    const QCollatorSortKey& key(const QString& title, const QLocale& locale) const;

private:
    mutable std::once_flag m_once;
    mutable std::optional<QCollatorSortKey> m_key;
};

// A note made ready for the list: its row and the key a title sort orders it by.
struct NotesListResolvedDoc {
    NotesListRow row;
    NotesListTitleKey titleKey; // not part of the value
    bool operator==(const NotesListResolvedDoc& o) const { return row == o.row; }
};

// How one build's rows show their dates. A row's text is made as it is drawn (a screenful of them) instead of kept
// for every note of the vault.
struct NotesListDateForm {
    NotesListInstant now = 0;
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
    QString yesterdayLabel;
    QString text(const std::optional<NotesListInstant>& instant) const
    {
        return NotesListDateColumn::text(instant, now, zone, locale, yesterdayLabel);
    }
    // Equal when every text is: the same day in the same zone, locale and label.
    bool operator==(const NotesListDateForm& o) const;
};

// A formed row as the memo shares it between threads and builds: never changed once made.
using NotesListResolvedRef = std::shared_ptr<const NotesListResolvedDoc>;

struct NotesListGroup {
    QString folder; // the flat-list key when not grouped
    int total = 0;
    QList<NotesListRow> rows;
    int matchedCount = 0;
    bool isExpanded = false;
    bool showsHeader = false;
    std::shared_ptr<const NotesListDateForm> dates; // compared by value
    // The date a row of the group shows: the time today, "Yesterday", the day this year, the day and year before.
    QString dateText(const NotesListRow& row) const { return dates ? dates->text(row.date) : QString(); }
    bool sameDates(const NotesListGroup& o) const
    {
        return dates == o.dates || (dates && o.dates && *dates == *o.dates);
    }
    bool operator==(const NotesListGroup& o) const
    {
        return folder == o.folder && total == o.total && rows == o.rows && matchedCount == o.matchedCount
            && isExpanded == o.isExpanded && showsHeader == o.showsHeader && sameDates(o);
    }
};

namespace NotesListRows {

// NUL followed by "notes-list.flat": the one bucket of an ungrouped list.
const QString& flatListKey();

QString snippet(const VaultDoc& doc);
QString stripMarkdownLead(const QString& line);
// `tied`, when given, is told whether two of the folders after `folderOrder`'s compare the same: their order is then
// the one they were given in.
QStringList orderFolders(const QStringList& folders, const QStringList& folderOrder, bool* tied = nullptr);
// Puts a group key that came into `order` (as orderFolders ordered it) where orderFolders would; where it went.
qsizetype insertGroupKey(QStringList& order, const QString& key, const QStringList& folderOrder);
// The row's date: the note's creation text, else its file's last change (a note without frontmatter has no other).
std::optional<NotesListInstant> rowDate(const VaultDoc& doc);
NotesListResolvedDoc resolvedDoc(const VaultDoc& doc, const QSet<QString>& ledgerPaths);
bool isOrderedBefore(
    const NotesListResolvedDoc& a, const NotesListResolvedDoc& b, NoteSortMode mode, const QLocale& locale);

using ResolveDoc = std::function<NotesListResolvedRef(const VaultDoc&)>;
struct BuildInput {
    VaultDocsView docs; // already filtered by the caller
    QStringList folderOrder;
    NotesListInstant now = 0;
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::optional<QString> folderFilter;
    QLocale locale;
    QString yesterdayLabel;
    std::function<int(const QString& folder)> folderTotal;
    NoteSortMode sortMode = NoteSortMode::recency;
    bool isGrouped = true;
    std::optional<int> cap;
    QSet<QString> expandedFolders;
    QSet<QString> ledgerPaths;
    ResolveDoc resolveDoc;
    bool contextWhenDrawn = false; // every row shows its match line (a search's list)
    // Asked now and then by a build off the main thread: once true the build ends early, its groups unused.
    std::function<bool()> stopped;
};
QList<NotesListGroup> build(const BuildInput& input);

// The pieces of a build: the rows by group key, each group's rows in list order, and the keys in the order the
// notes brought them.
struct Buckets {
    QHash<QString, std::vector<NotesListResolvedRef>> byKey;
    QStringList keys;
};
Buckets bucket(const BuildInput& input);
// The group keys in the order the list shows them; `tied` as orderFolders tells it.
QStringList groupOrder(const Buckets& buckets, const BuildInput& input, bool* tied = nullptr);
// One group of the list from its rows in list order.
NotesListGroup group(const QString& key, const std::vector<NotesListResolvedRef>& items, const BuildInput& input);
// The same from the group's first rows alone, `matched` rows in all: the rows it shows are those of `first` the
// cap leaves.
NotesListGroup group(
    const QString& key, const std::vector<NotesListResolvedRef>& first, int matched, const BuildInput& input);
// The group key of a row.
const QString& groupKey(const NotesListResolvedDoc& doc, const BuildInput& input);

} // namespace NotesListRows

} // namespace tollvane
