#pragma once
#include "editor/markdown/ChromeReuse.h"
#include "markdown/NoteBlock.h"
#include "reader/NoteFind.h"
#include "reader/ReaderDecisions.h"
#include "reader/ReaderNoteParse.h"
#include "window/notereader/ReaderPayloadKey.h"

#include <QColor>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace tollvane {

// The reader's view state: the blocks it shows, the note they belong to, the parse ticket, the last eight parses
// and the toggles flipped against their written default. The parse runs on the global thread pool with only the
// text; its result comes back on the main thread and is applied only when no newer load took a ticket meanwhile.
// Everything else is main thread.
class ReaderBlockLoader : public QObject {
    Q_OBJECT
public:
    // The identity of a load: a change of colours, find or callbacks alone starts none.
    struct LoadRequestID {
        std::optional<QString> noteID;
        QString text;
        bool operator==(const LoadRequestID&) const = default;
    };
    static constexpr int cacheCapacity = 8;

    explicit ReaderBlockLoader(QObject* parent = nullptr);

    // Starts a load when the request differs from the last one; the colours are part of the cache key.
    void request(const std::optional<QString>& noteID, const QString& text, const QColor& ink, const QColor& soft);
    // Runs the load for the current request again (the view first appears, or the colours changed and the next
    // load must see them).
    void loadBlocks(const QColor& ink, const QColor& soft);

    const std::vector<NoteBlock>& blocks() const;
    const std::optional<QString>& lastAppliedNoteID() const { return m_lastAppliedNoteID; }
    const std::optional<LoadRequestID>& currentRequest() const { return m_request; }
    const ReaderParseTicket& parseTicket() const { return m_ticket; }
    const StyledPayloadLRU<ReaderPayloadKey, ReaderNoteParse::Blocks>& cache() const { return m_cache; }
    bool isParsing() const { return m_inFlight > 0; }
    int parseCount() const { return m_parseCount; }

    const QSet<int>& collapsedFlips() const { return m_flips; }
    // A click on a toggle's header.
    void toggleFlip(int ordinal);
    // Find moved: open the toggles around the match's block; true when the flips changed.
    bool applySeek(const NoteFindSeek& seek, qint64 findBlockIndexOffset);

signals:
    // The blocks or the flips changed: the rows must be built again.
    void changed();

private:
    void finishParse(qint64 generation, ReaderPayloadKey key, std::optional<QString> noteID, ReaderNoteParse::Blocks blocks);

    std::optional<LoadRequestID> m_request;
    // Shared with the parse's job and the cache: a note's blocks are never copied on their way to the rows.
    ReaderNoteParse::Blocks m_blocks;
    std::optional<QString> m_lastAppliedNoteID;
    ReaderParseTicket m_ticket;
    StyledPayloadLRU<ReaderPayloadKey, ReaderNoteParse::Blocks> m_cache {cacheCapacity};
    QSet<int> m_flips;
    int m_inFlight = 0;
    int m_parseCount = 0;
};

} // namespace tollvane
