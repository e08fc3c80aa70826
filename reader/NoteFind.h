#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tollvane {

// One find match: its block in the find block list and its place in that block's text, counted in
// user-perceived characters (grapheme clusters).
struct NoteFindMatch {
    qint64 blockIndex = 0;
    qint64 start = 0;
    qint64 length = 0;
    bool operator==(const NoteFindMatch&) const = default;
};

// What the reader watches to know it must scroll; the token changes on every step, so landing on the same
// match again still scrolls again.
struct NoteFindSeek {
    std::optional<NoteFindMatch> match;
    qint64 token = 0;
    bool operator==(const NoteFindSeek&) const = default;
};

// The state of one find over a note's find blocks: an immutable value, replaced by a new query or a step.
class NoteFindModel {
public:
    NoteFindModel() = default; // the empty model: no blocks, empty query
    NoteFindModel(const QList<QString>& blocks, const QString& query);
    // A find already made: its matches in block order, the first current.
    NoteFindModel(const QString& query, QList<NoteFindMatch> matches);

    const QString& query() const { return m_query; }
    const QList<NoteFindMatch>& matches() const { return m_matches; }
    std::optional<qint64> currentIndex() const { return m_currentIndex; }
    qint64 seekToken() const { return m_seekToken; }
    // Made on first use (the editor never asks for it) and shared by the model's copies.
    const QHash<qint64, QList<NoteFindMatch>>& matchesByBlock() const;
    std::optional<NoteFindMatch> currentMatch() const;
    NoteFindSeek seek() const { return NoteFindSeek {currentMatch(), m_seekToken}; }

    NoteFindModel advanced() const;
    NoteFindModel retreated() const;

    // matchesByBlock follows from matches and is left out.
    bool operator==(const NoteFindModel& other) const
    {
        return m_query == other.m_query && m_currentIndex == other.m_currentIndex
            && m_seekToken == other.m_seekToken && m_matches == other.m_matches;
    }

private:
    QString m_query;
    QList<NoteFindMatch> m_matches;
    std::optional<qint64> m_currentIndex;
    qint64 m_seekToken = 0;
    struct ByBlock;
    std::shared_ptr<ByBlock> m_byBlock;
};

// Finds a query in a block the way the model does: its folded text, left to right, no two matches overlapping.
class NoteFindScanner {
public:
    explicit NoteFindScanner(const QString& query);
    bool isEmpty() const { return m_needle.isEmpty(); }

    struct Hit {
        int grapheme = 0; // start and length in grapheme clusters
        int graphemes = 0;
        int offset = 0; // start and length in UTF-16 units
        int length = 0;
        bool operator==(const Hit&) const = default;
    };
    // Appends the hits in text[from, to), both hard boundaries; `from` is grapheme number `fromGrapheme` of the
    // text and the scan starts there as it would right after a hit.
    void scan(QStringView text, int from, int to, int fromGrapheme, std::vector<Hit>& out) const;
    // The same, each hit handed over as it is found.
    void scan(QStringView text, int from, int to, int fromGrapheme, const std::function<void(const Hit&)>& out) const;

    // A block's hits after an edit replaced text[editStart, oldEditEnd) by newText[editStart, newEditEnd), from
    // its hits before (sorted): they are found again only from the last hit before the edit up to where the new
    // hits fall in step with the old ones.
    struct Rescan {
        int keep = 0; // the old hits before `found`, unchanged
        std::vector<Hit> found;
        int resume = 0; // the first old hit after `found` (the old count: none), moved by the edit
        int graphemeShift = 0; // added to the grapheme start of every old hit from `resume` on
    };
    Rescan rescan(QStringView newText, int editStart, int oldEditEnd, int newEditEnd, int oldCount,
        const std::function<Hit(int)>& oldHit) const;

    // A grapheme boundary that no character on either side can join across, so each side's clusters follow from
    // its own text: the ends, or two ASCII characters that are not a CR LF pair.
    static bool isHardBoundary(QStringView text, int at);

private:
    QString m_needle; // folded
    bool m_asciiNeedle = true;
    bool m_needleHasLetters = false;
};

// The searchable texts of a note, one per block; a meeting note's transcript is searched by speaker turns.
struct ReaderFindBlocks {
    // A transcript text to its speaker turns grouped into display blocks (each turn's text lines), empty when
    // the text holds no turns. The meeting layer installs it; until then a transcript reads as plain blocks.
    using TranscriptGrouping = std::function<QList<QStringList>(const QString& transcript)>;
    static void setTranscriptGrouping(TranscriptGrouping grouping);

    static QList<QString> resolve(const QString& bodyText, bool isMeetingNote);
};

// One-entry memo of ReaderFindBlocks::resolve, one per note page. Main thread.
class NoteFindBlockCache {
public:
    QList<QString> blocks(const QString& bodyText, bool isMeetingNote);
    qint64 resolveCount() const { return m_resolveCount; }

private:
    struct Key {
        QString bodyText;
        bool isMeetingNote = false;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> m_lastKey;
    QList<QString> m_lastBlocks;
    qint64 m_resolveCount = 0;
};

struct ReaderFindWork {
    static bool isNeeded(const std::optional<QString>& pendingSeed, const QString& currentQuery);
};

// The search helper's normalisation: white space and line breaks trimmed from both ends.
QString normalizedSearchText(const QString& text);

} // namespace tollvane
