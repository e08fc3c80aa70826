#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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

    const QString& query() const { return m_query; }
    const QList<NoteFindMatch>& matches() const { return m_matches; }
    std::optional<qint64> currentIndex() const { return m_currentIndex; }
    qint64 seekToken() const { return m_seekToken; }
    const QHash<qint64, QList<NoteFindMatch>>& matchesByBlock() const { return m_matchesByBlock; }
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
    QHash<qint64, QList<NoteFindMatch>> m_matchesByBlock;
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
