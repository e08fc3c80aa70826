#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

namespace tollvane {

// The distinct tokens of the notes' folded bodies (their runs between ASCII white space), in byte order, each with
// the positions of the notes that hold it. A term without white space lies inside one token wherever it occurs, so
// the bodies holding it are those of the tokens that contain it, found without unpacking a body. A value, not
// changed once built: any thread.
class BodyTermIndex {
public:
    // Whether a byte ends a token.
    static bool separates(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool hasSeparator(QByteArrayView folded);

    // The tokens of folded bodies, taken note by note in increasing positions.
    class Gatherer {
    public:
        void add(qint32 position, QByteArrayView foldedBody);
        BodyTermIndex take();

    private:
        // Each token's gaps lie in a chain of small blocks of one list: a vault's worth of small buffers, freed
        // once taken, left the heap strewn with holes between the entries built beside them.
        struct Block {
            char bytes[12];
            qint32 next = -1;
        };
        struct Token {
            quint32 keyAt = 0;
            quint32 keyLength = 0;
            quint32 hash = 0;
            qint32 last = -1;
            qint32 head = -1;
            qint32 tail = -1;
            quint32 gapBytes = 0;
        };
        void grow();
        void appendGap(Token& t, quint64 gap);
        std::string m_keys;
        std::vector<Token> m_tokens;
        std::vector<Block> m_blocks;
        std::vector<qint32> m_slots; // token ids by hash, open addressing, -1 for a free slot
        // The words of the note being added, by hash: a body repeats most of its words, and a word met again in the
        // same note is found here rather than in the table of every token, whose lookups miss the caches.
        struct Recent {
            quint32 hash = 0;
            qint32 id = -1;
            qint32 position = -1;
        };
        static constexpr size_t recentSlots = 512;
        std::vector<Recent> m_recent = std::vector<Recent>(recentSlots);
    };

    // `a`'s notes at the positions `moved` gives them (-1: gone; none: where they are) and `b`'s as they are, no
    // position held by both. With `movedOnlyIn` (in byte order), `moved` leaves every position of the other tokens
    // where it is: those are copied as they are. The tokens are split over `threads`.
    static BodyTermIndex merged(const BodyTermIndex& a, const std::vector<qint32>* moved, const BodyTermIndex& b,
        int threads, const std::vector<QByteArray>* movedOnlyIn = nullptr);

    // One bit for each position below `positions`, set where the folded body holds `folded` (non-empty, without a
    // separator). The tokens are read by `threads`; `cancelled`, asked now and then, stops them with a part.
    std::vector<quint64> holding(
        QByteArrayView folded, qsizetype positions, int threads, const std::function<bool()>& cancelled = {}) const;
    // The same where each note has `fields` texts, gathered at the positions note * fields + field: one set of bits
    // per field, one bit for each note below `notes`.
    std::vector<std::vector<quint64>> holdingFields(QByteArrayView folded, qsizetype notes, int fields, int threads,
        const std::function<bool()>& cancelled = {}) const;

    qsizetype tokenCount() const { return m_tokenAt.empty() ? 0 : qsizetype(m_tokenAt.size()) - 1; }
    qint64 postingCount() const;
    qint64 bytes() const;
    // Every token with its positions, in order (for tests).
    void forEach(const std::function<void(QByteArrayView, const std::vector<qint32>&)>& each) const;

private:
    QByteArrayView token(qsizetype i) const
    {
        return QByteArrayView(
            m_tokens.data() + m_tokenAt[size_t(i)], m_tokenAt[size_t(i) + 1] - m_tokenAt[size_t(i)] - 1);
    }
    QByteArrayView gaps(qsizetype i) const
    {
        return QByteArrayView(
            m_postings.data() + m_postingAt[size_t(i)], qsizetype(m_postingAt[size_t(i) + 1] - m_postingAt[size_t(i)]));
    }
    void append(QByteArrayView token, QByteArrayView gaps);
    void appendIndex(const BodyTermIndex& part);
    // `from`'s tokens first to last (not included), as they are.
    void appendRange(const BodyTermIndex& from, qsizetype first, qsizetype last);

    std::string m_tokens; // each token followed by '\n', which no token holds
    std::vector<quint32> m_tokenAt; // where each token starts, then the end
    std::string m_postings; // each token's positions as gaps from the one before (from -1), seven bits a byte
    std::vector<quint64> m_postingAt; // where each token's gaps start, then the end
};

} // namespace tollvane
