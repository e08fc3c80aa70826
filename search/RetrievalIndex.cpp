#include "search/RetrievalIndex.h"
#include "platform/files/AtomicFile.h"
#include "vault/VaultRootFolder.h"

#include "graph/CompactJson.h"
#include "graph/GraphBuilder.h"
#include "graph/GraphID.h"
#include "graph/GraphIndexController.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "search/NoteRetrieval.h"
#include "search/SearchFold.h"
#include "search/SidecarLeftover.h"
#include "vault/VaultContainment.h"
#include "vault/notes/NoteNameText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSharedData>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tollvane {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isInteger(const QJsonValue& v)
{
    return v.isDouble() && double(qint64(v.toDouble())) == v.toDouble();
}

// A fingerprint as its number, for the tables a refresh keeps of every stored digest: as strings a vault's worth
// took about a hundred bytes each. Every fingerprint made here is sixteen lower-case hexadecimal digits; any other
// stored text is none, which equals no fingerprint made here.
template<typename Text> std::optional<quint64> hashNumber(Text hex)
{
    if (hex.size() != 16)
        return std::nullopt;
    quint64 n = 0;
    for (const auto c : hex) {
        const char16_t u = QChar(c).unicode();
        if (u >= u'0' && u <= u'9')
            n = n << 4 | quint64(u - u'0');
        else if (u >= u'a' && u <= u'f')
            n = n << 4 | quint64(u - u'a' + 10);
        else
            return std::nullopt;
    }
    return n;
}
std::optional<quint64> hashNumber(const QString& hex)
{
    return hashNumber(QStringView(hex));
}

} // namespace

QString RetrievalHash::fnv1a64(const QString& text)
{
    return fnv1a64(QByteArrayView(text.toUtf8()));
}

namespace {

// FNV-1a 64 fed in pieces: the fingerprint of their bytes one after the other.
struct Fnv1a64 {
    quint64 hash = 0xcbf29ce484222325ull;
    void add(QByteArrayView bytes)
    {
        for (const char byte : bytes)
            add(quint8(byte));
    }
    void add(quint8 byte)
    {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    // A text's UTF-8 bytes; its ASCII start taken as it stands, without a copy.
    void addUtf8(QStringView text)
    {
        qsizetype i = 0;
        for (; i < text.size() && text[i].unicode() < 0x80; ++i)
            add(quint8(text[i].unicode()));
        if (i < text.size())
            add(QByteArrayView(text.mid(i).toUtf8()));
    }
};

} // namespace

namespace {

// The fingerprints of four texts at once: one text's bytes are a chain of multiplications, each waiting for the one
// before; four side by side keep the processor's multipliers busy.
void fnv1a64x4(const QByteArrayView (&texts)[4], quint64 (&out)[4])
{
    qsizetype common = texts[0].size();
    for (const QByteArrayView& text : texts)
        common = std::min(common, text.size());
    quint64 h0 = 0xcbf29ce484222325ull, h1 = h0, h2 = h0, h3 = h0;
    const char *p0 = texts[0].data(), *p1 = texts[1].data(), *p2 = texts[2].data(), *p3 = texts[3].data();
    for (qsizetype i = 0; i < common; ++i) {
        h0 = (h0 ^ quint8(p0[i])) * 0x100000001b3ull;
        h1 = (h1 ^ quint8(p1[i])) * 0x100000001b3ull;
        h2 = (h2 ^ quint8(p2[i])) * 0x100000001b3ull;
        h3 = (h3 ^ quint8(p3[i])) * 0x100000001b3ull;
    }
    const quint64 heads[4] = {h0, h1, h2, h3};
    for (int lane = 0; lane < 4; ++lane) {
        Fnv1a64 rest {heads[lane]};
        rest.add(texts[lane].sliced(common));
        out[lane] = rest.hash;
    }
}

} // namespace

QString RetrievalHash::fnv1a64(QByteArrayView utf8)
{
    return hex(value(utf8));
}

quint64 RetrievalHash::value(QByteArrayView utf8)
{
    Fnv1a64 fnv;
    fnv.add(utf8);
    return fnv.hash;
}

QString RetrievalHash::hex(quint64 hash)
{
    static constexpr char digits[] = "0123456789abcdef";
    char16_t out[16];
    for (int i = 15; i >= 0; --i, hash >>= 4)
        out[i] = char16_t(digits[hash & 0xf]);
    return QString(reinterpret_cast<const QChar*>(out), 16);
}

// Written out directly, as the graph file is: a document tree of a vault's digests and their terms took several
// times the file's size. The bytes are those of Qt's compact writer, keys in sorted order.
QByteArray RetrievalIndex::json() const
{
    qsizetype estimate = 96 + generatedAt.size();
    for (const NoteDigest& d : digests) {
        estimate += 200 + d.path.size() + d.title.size() + d.folder.size() + d.contentHash.size()
            + d.metadataHash.size() + d.seedExcerpt.size() + (d.created ? d.created->size() : 0);
        for (const QString& t : d.terms)
            estimate += 3 + t.size();
    }
    QByteArray out;
    out.reserve(estimate + estimate / 8);
    write([&out](QByteArrayView piece) {
        out.append(piece);
        return true;
    });
    return out;
}

bool RetrievalIndex::write(const std::function<bool(QByteArrayView)>& take) const
{
    return writeEntries(
        digests.size(), [this](QByteArray& out, qsizetype i) { appendDigest(out, digests[i]); }, generatedAt, schema,
        sequence, take);
}

bool RetrievalIndex::writeEntries(qsizetype count, const std::function<void(QByteArray&, qsizetype)>& appendEntry,
    const QString& generatedAt, qint64 schema, qint64 sequence, const std::function<bool(QByteArrayView)>& take)
{
    constexpr qsizetype piece = 1 << 20;
    QByteArray out;
    out.reserve(piece + 4096);
    out.append("{\"digests\":[");
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out.append(',');
        appendEntry(out, i);
        if (out.size() >= piece) {
            if (!take(out))
                return false;
            out.resize(0);
        }
    }
    appendEnd(out, generatedAt, schema, sequence);
    return take(out);
}

void RetrievalIndex::appendDigest(QByteArray& out, const NoteDigest& d)
{
    {
        out.append("{\"byte_count\":");
        CompactJson::appendInteger(out, d.byteCount);
        CompactJson::appendField(out, "content_hash", d.contentHash);
        if (d.created) {
            CompactJson::appendField(out, "created", *d.created);
        }
        CompactJson::appendField(out, "folder", d.folder);
        CompactJson::appendField(out, "metadata_hash", d.metadataHash);
        CompactJson::appendField(out, "path", d.path);
        CompactJson::appendField(out, "seed_excerpt", d.seedExcerpt);
        out.append(",\"terms\":[");
        for (qsizetype i = 0; i < d.terms.size(); ++i) {
            if (i > 0)
                out.append(',');
            CompactJson::appendString(out, d.terms[i]);
        }
        out.append("],\"title\":");
        CompactJson::appendString(out, d.title);
        out.append('}');
    }
}

void RetrievalIndex::appendEnd(QByteArray& out, const QString& generatedAt, qint64 schema, qint64 sequence)
{
    out.append("],\"generated_at\":");
    CompactJson::appendString(out, generatedAt);
    out.append(",\"schema\":");
    CompactJson::appendInteger(out, schema);
    out.append(",\"sequence\":");
    CompactJson::appendInteger(out, sequence);
    out.append('}');
}

namespace {

// Reads the index straight from its bytes into digests: the document tree of a vault's digests and their terms took
// several times the file. Strict JSON only; anything it does not take (a duplicate key, an odd byte) goes to Qt's
// parser, whose answer stands, so the two never differ on what a file holds.
class DigestReader {
public:
    // With `visit`, each digest goes to it as it is read rather than into the index; false from it stops the read.
    using Visit = std::function<bool(NoteDigest&&)>;
    explicit DigestReader(const QByteArray& bytes, Visit visit = {})
        : m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
        , m_visit(std::move(visit))
    {
    }
    // The same with each digest's own bytes in the file beside it and its fingerprints as numbers (none for a text
    // that is not sixteen lower-case hexadecimal digits), and of its fields only the path: a visit that has the bytes
    // copies them as they stand, and a vault's worth of terms, titles and openings made only to be dropped took most
    // of a pass's time. What it takes and refuses is what the full read does.
    struct Span {
        QByteArrayView bytes;
        std::optional<quint64> contentHash;
        std::optional<quint64> metadataHash;
    };
    using SpanVisit = std::function<bool(NoteDigest&&, const Span&)>;
    DigestReader(const QByteArray& bytes, SpanVisit visit)
        : m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
        , m_spanVisit(std::move(visit))
    {
    }

    std::optional<RetrievalIndex> read()
    {
        RetrievalIndex index;
        std::optional<double> schema, sequence;
        std::optional<QString> generatedAt;
        bool digests = false;
        const bool ok = object([&](QByteArrayView key) {
            if (key == "schema")
                return !schema && (schema = number()).has_value();
            if (key == "sequence")
                return !sequence && (sequence = number()).has_value();
            if (key == "generated_at")
                return !generatedAt && (generatedAt = string()).has_value();
            if (key == "digests") {
                if (digests)
                    return false;
                digests = true;
                return array([&] { return digest(index.digests); });
            }
            return skipValue();
        });
        space();
        if (!ok || m_p != m_end || !integral(schema) || !integral(sequence) || !generatedAt || !digests)
            return std::nullopt;
        index.schema = qint64(*schema);
        index.sequence = qint64(*sequence);
        index.generatedAt = std::move(*generatedAt);
        return index;
    }

private:
    static bool integral(const std::optional<double>& v) { return v && double(qint64(*v)) == *v; }

    // One shared string per distinct term: a vault's notes share most of their words, and a string apiece for
    // every term of every digest took more than the rest of the index.
    QString interned(QString term)
    {
        const auto at = m_terms.constFind(term);
        if (at != m_terms.constEnd())
            return *at;
        m_terms.insert(term);
        return term;
    }

    void space()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool take(char c)
    {
        space();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    // `member` reads the value after each key.
    template<typename Member> bool object(Member&& member)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            // A key of plain ASCII is compared as it stands.
            QByteArray held;
            std::optional<QByteArrayView> key = plain();
            if (!key) {
                const std::optional<QString> text = string();
                if (!text)
                    return false;
                held = text->toUtf8();
                key = QByteArrayView(held);
            }
            if (!take(':') || !member(*key))
                return false;
        } while (take(','));
        return take('}');
    }
    template<typename Element> bool array(Element&& element)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            if (!element())
                return false;
        } while (take(','));
        return take(']');
    }

    bool digest(QList<NoteDigest>& out)
    {
        space();
        const char* const begin = m_p;
        NoteDigest d;
        std::optional<QString> path, title, folder, contentHash, metadataHash, seedExcerpt;
        std::optional<double> byteCount;
        bool terms = false;
        const bool spans = bool(m_spanVisit);
        // Read apart: a visit of spans has the fields it does not need only checked, once each, and the
        // fingerprints as numbers.
        bool seenTitle = false, seenFolder = false, seenExcerpt = false, seenCreated = false;
        Span span;
        const auto text = [&](std::optional<QString>& field) { return !field && (field = string()).has_value(); };
        const auto checked = [&](std::optional<QString>& field, bool& seen) {
            if (!spans)
                return text(field);
            if (seen)
                return false;
            seen = true;
            return skipString();
        };
        const auto fingerprint = [&](std::optional<QString>& field, std::optional<quint64>& number) {
            if (!spans)
                return text(field);
            if (field)
                return false;
            if (const std::optional<QByteArrayView> bytes = plain()) {
                field = QString();
                number = hashNumber(QLatin1StringView(*bytes));
                return true;
            }
            if (!text(field))
                return false;
            number = hashNumber(*field);
            return true;
        };
        const bool ok = object([&](QByteArrayView key) {
            if (key == "path")
                return text(path);
            if (key == "title")
                return checked(title, seenTitle);
            if (key == "folder")
                return checked(folder, seenFolder);
            if (key == "content_hash")
                return fingerprint(contentHash, span.contentHash);
            if (key == "metadata_hash")
                return fingerprint(metadataHash, span.metadataHash);
            if (key == "seed_excerpt")
                return checked(seedExcerpt, seenExcerpt);
            if (key == "created")
                return checked(d.created, seenCreated);
            if (key == "byte_count")
                return !byteCount && (byteCount = number()).has_value();
            if (key == "terms") {
                if (terms)
                    return false;
                terms = true;
                return array([&] {
                    if (spans)
                        return skipString();
                    std::optional<QString> term = string();
                    if (term)
                        d.terms << interned(std::move(*term));
                    return term.has_value();
                });
            }
            return skipValue();
        });
        if (spans) {
            if (!ok || !path || !seenTitle || !seenFolder || !contentHash || !metadataHash || !seenExcerpt || !terms
                || !integral(byteCount))
                return false;
            d.path = std::move(*path);
            d.byteCount = qint64(*byteCount);
            span.bytes = QByteArrayView(begin, m_p - begin);
            return m_spanVisit(std::move(d), span);
        }
        if (!ok || !path || !title || !folder || !contentHash || !metadataHash || !seedExcerpt || !terms
            || !integral(byteCount))
            return false;
        d.terms.squeeze();
        d.path = std::move(*path);
        d.title = std::move(*title);
        d.folder = std::move(*folder);
        d.byteCount = qint64(*byteCount);
        d.contentHash = std::move(*contentHash);
        d.metadataHash = std::move(*metadataHash);
        d.seedExcerpt = std::move(*seedExcerpt);
        if (m_visit)
            return m_visit(std::move(d));
        out << std::move(d);
        return true;
    }

    // A string's bytes as they stand, past it, when it has no escape and no byte above ASCII; else none, where it
    // was, for string() to read.
    std::optional<QByteArrayView> plain()
    {
        space();
        if (m_p == m_end || *m_p != '"')
            return std::nullopt;
        const char* const start = m_p + 1;
        for (const char* at = start; at != m_end; ++at) {
            const uchar c = uchar(*at);
            if (c == '"') {
                m_p = at + 1;
                return QByteArrayView(start, at - start);
            }
            if (c < 0x20 || c == '\\' || c >= 0x80)
                return std::nullopt;
        }
        return std::nullopt;
    }
    // Whether a string is there, read as string() reads it, made only where it has escapes: without one, its bytes
    // need only be UTF-8.
    bool skipString()
    {
        if (plain())
            return true;
        space();
        if (m_p == m_end || *m_p != '"')
            return false;
        const char* const start = m_p + 1;
        for (const char* at = start; at != m_end; ++at) {
            const uchar c = uchar(*at);
            if (c == '"') {
                if (!QByteArrayView(start, at - start).isValidUtf8())
                    return false;
                m_p = at + 1;
                return true;
            }
            if (c == '\\')
                return string().has_value();
            if (c < 0x20)
                return false;
        }
        return false;
    }

    std::optional<QString> string()
    {
        space();
        if (m_p == m_end || *m_p != '"')
            return std::nullopt;
        const char* start = ++m_p;
        bool plain = true; // no escape and no byte above ASCII
        while (m_p != m_end && *m_p != '"') {
            const uchar c = uchar(*m_p);
            if (c < 0x20 || c == '\\' || c >= 0x80) {
                plain = false;
                break;
            }
            ++m_p;
        }
        if (plain) {
            if (m_p == m_end)
                return std::nullopt;
            return QString::fromLatin1(start, m_p++ - start);
        }
        // Escapes or other bytes: the unescaped bytes decoded as UTF-8 at the end, refused when they are not.
        QByteArray bytes(start, m_p - start);
        QString out;
        while (m_p != m_end && *m_p != '"') {
            const uchar c = uchar(*m_p);
            if (c < 0x20)
                return std::nullopt;
            if (c != '\\') {
                bytes.append(char(c));
                ++m_p;
                continue;
            }
            if (++m_p == m_end)
                return std::nullopt;
            const char e = *m_p++;
            switch (e) {
            case '"':
                bytes.append('"');
                break;
            case '\\':
                bytes.append('\\');
                break;
            case '/':
                bytes.append('/');
                break;
            case 'b':
                bytes.append('\b');
                break;
            case 'f':
                bytes.append('\f');
                break;
            case 'n':
                bytes.append('\n');
                break;
            case 'r':
                bytes.append('\r');
                break;
            case 't':
                bytes.append('\t');
                break;
            case 'u': {
                if (m_end - m_p < 4)
                    return std::nullopt;
                bool ok = false;
                const char16_t unit = char16_t(QByteArray(m_p, 4).toUShort(&ok, 16));
                if (!ok)
                    return std::nullopt;
                m_p += 4;
                if (!flush(bytes, out))
                    return std::nullopt;
                out.append(QChar(unit));
                break;
            }
            default:
                return std::nullopt;
            }
        }
        if (m_p == m_end || !flush(bytes, out))
            return std::nullopt;
        ++m_p;
        return out;
    }
    static bool flush(QByteArray& bytes, QString& out)
    {
        if (bytes.isEmpty())
            return true;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out.append(decoder.decode(bytes));
        bytes.clear();
        return !decoder.hasError();
    }

    std::optional<double> number()
    {
        space();
        const char* start = m_p;
        const auto digits = [&] {
            const char* from = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p != from;
        };
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        if (m_p != m_end && *m_p == '0')
            ++m_p;
        else if (!digits())
            return std::nullopt;
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (!digits())
                return std::nullopt;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return std::nullopt;
        }
        bool ok = false;
        const double value = QByteArray(start, m_p - start).toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }

    bool literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    bool skipValue()
    {
        if (++m_depth > 64)
            return false;
        space();
        bool ok = false;
        if (m_p == m_end)
            ok = false;
        else if (*m_p == '"')
            ok = string().has_value();
        else if (*m_p == '{')
            ok = object([&](QByteArrayView) { return skipValue(); });
        else if (*m_p == '[')
            ok = array([&] { return skipValue(); });
        else if (*m_p == 't')
            ok = literal("true");
        else if (*m_p == 'f')
            ok = literal("false");
        else if (*m_p == 'n')
            ok = literal("null");
        else
            ok = number().has_value();
        --m_depth;
        return ok;
    }

    const char* m_p;
    const char* const m_end;
    int m_depth = 0;
    const Visit m_visit;
    const SpanVisit m_spanVisit;
    QSet<QString> m_terms;
};

} // namespace

std::optional<RetrievalIndex> RetrievalIndex::decode(const QByteArray& bytes)
{
    if (std::optional<RetrievalIndex> read = DigestReader(bytes).read())
        return read;
    return decodeWithQt(bytes);
}

std::optional<RetrievalIndex> RetrievalIndex::decodeWithQt(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    if (!isInteger(top.value(QLatin1String("schema"))) || !isInteger(top.value(QLatin1String("sequence")))
        || !top.value(QLatin1String("generated_at")).isString() || !top.value(QLatin1String("digests")).isArray())
        return std::nullopt;
    RetrievalIndex index;
    index.schema = qint64(top.value(QLatin1String("schema")).toDouble());
    index.sequence = qint64(top.value(QLatin1String("sequence")).toDouble());
    index.generatedAt = top.value(QLatin1String("generated_at")).toString();
    const QJsonArray digests = top.value(QLatin1String("digests")).toArray();
    // A vault's worth of digests and of their terms: lists made to size rather than grown.
    index.digests.reserve(digests.size());
    for (const QJsonValue v : digests) {
        const QJsonObject o = v.toObject();
        for (const char* key : {"path", "title", "folder", "content_hash", "metadata_hash", "seed_excerpt"}) {
            if (!o.value(QLatin1String(key)).isString())
                return std::nullopt;
        }
        if (!v.isObject() || !isInteger(o.value(QLatin1String("byte_count")))
            || !o.value(QLatin1String("terms")).isArray()
            || (o.contains(QLatin1String("created")) && !o.value(QLatin1String("created")).isString()))
            return std::nullopt;
        NoteDigest d;
        d.path = o.value(QLatin1String("path")).toString();
        d.title = o.value(QLatin1String("title")).toString();
        d.folder = o.value(QLatin1String("folder")).toString();
        if (o.contains(QLatin1String("created")))
            d.created = o.value(QLatin1String("created")).toString();
        d.byteCount = qint64(o.value(QLatin1String("byte_count")).toDouble());
        d.contentHash = o.value(QLatin1String("content_hash")).toString();
        d.metadataHash = o.value(QLatin1String("metadata_hash")).toString();
        const QJsonArray terms = o.value(QLatin1String("terms")).toArray();
        d.terms.reserve(terms.size());
        for (const QJsonValue t : terms) {
            if (!t.isString())
                return std::nullopt;
            d.terms << t.toString();
        }
        d.seedExcerpt = o.value(QLatin1String("seed_excerpt")).toString();
        index.digests << std::move(d);
    }
    return index;
}

QString RetrievalIndexBuilder::metadataText(const VaultDoc& doc, const QString& relativePath)
{
    QStringList tags = doc.tags, people = doc.people;
    std::sort(tags.begin(), tags.end(), GraphID::scalarLess);
    std::sort(people.begin(), people.end(), GraphID::scalarLess);
    QStringList parts {relativePath, doc.title, doc.folder, doc.project, doc.created.value_or(QString())};
    return (parts + tags + people).join(QChar(0x1F));
}

quint64 RetrievalIndexBuilder::metadataHash(const VaultDoc& doc, const QString& relativePath)
{
    // As metadataText() joins them: the five fields, then the tags and the people each in scalar order, one U+001F
    // (one UTF-8 byte) between any two.
    const auto sorted = [](const QStringList& list) {
        std::vector<const QString*> order;
        order.reserve(size_t(list.size()));
        for (const QString& item : list)
            order.push_back(&item);
        std::sort(order.begin(), order.end(), [](const QString* a, const QString* b) { return GraphID::scalarLess(*a, *b); });
        return order;
    };
    Fnv1a64 fnv;
    fnv.addUtf8(relativePath);
    for (const QString* part : {&doc.title, &doc.folder, &doc.project}) {
        fnv.add(quint8(0x1F));
        fnv.addUtf8(*part);
    }
    fnv.add(quint8(0x1F));
    if (doc.created)
        fnv.addUtf8(*doc.created);
    for (const QStringList* list : {&doc.tags, &doc.people}) {
        for (const QString* item : sorted(*list)) {
            fnv.add(quint8(0x1F));
            fnv.addUtf8(*item);
        }
    }
    return fnv.hash;
}

QStringList RetrievalIndexBuilder::terms(const QString& body)
{
    // The words as places in the folded text, sorted and made distinct there: a text per word and a set of them
    // were most of a cold start's rebuild of a large vault's digests. Only the terms kept become texts.
    const QString folded = SearchFold::fold(body);
    std::vector<QStringView> words;
    words.reserve(size_t(folded.size() / 6 + 1));
    NoteRetrieval::forEachToken(folded, [&](QStringView word) { words.push_back(word); });
    std::sort(words.begin(), words.end(), GraphID::scalarLessView);
    words.erase(std::unique(words.begin(), words.end()), words.end());
    const QSet<QString>& stop = NoteRetrieval::stopwords();
    QStringList kept;
    kept.reserve(std::min<qsizetype>(qsizetype(words.size()), maxTerms));
    for (const QStringView word : words) {
        if (stop.contains(QString::fromRawData(word.data(), word.size())))
            continue;
        kept << word.toString();
        if (kept.size() == maxTerms)
            break;
    }
    return kept;
}

QString RetrievalIndexBuilder::seedExcerpt(const QString& body)
{
    QString flat = body;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qsizetype start = 0, end = flat.size();
    while (start < end && isHorizontalSpace(flat[start]))
        ++start;
    while (end > start && isHorizontalSpace(flat[end - 1]))
        --end;
    // Characters as a reader counts them: a cut never splits an accent from its letter.
    return NoteNameText::firstCharacters(flat.mid(start, end - start), seedExcerptChars);
}

namespace {

// A note's two fingerprints, as every digest of it is keyed and checked: its body's bytes, and its path with the
// frontmatter the digest carries.
struct NoteFingerprints {
    quint64 content = 0;
    quint64 metadata = 0;
};

NoteFingerprints fingerprintsOf(const VaultDoc& doc, const QString& relativePath, QByteArrayView body)
{
    return {RetrievalHash::value(body), RetrievalIndexBuilder::metadataHash(doc, relativePath)};
}

// Whether a long pass over the notes is to stop, asked once every few hundred notes.
bool cancelledNow(const std::function<bool()>& cancelled, qsizetype done)
{
    return cancelled && done % 256 == 0 && cancelled();
}

} // namespace

RetrievalIndexBuilder::Build RetrievalIndexBuilder::build(const VaultDocs& docs, const QString& vaultRoot,
    qint64 sequence, const QString& generatedAt, const std::optional<RetrievalIndex>& previous,
    const std::function<bool()>& cancelled)
{
    QHash<QString, const NoteDigest*> stored;
    if (previous) {
        for (const NoteDigest& d : previous->digests) {
            if (!stored.contains(d.path))
                stored.insert(d.path, &d);
        }
    }
    Build result;
    result.index.digests.reserve(docs.size());
    QSet<QString> seen;
    seen.reserve(docs.size());
    QSet<QString> vocabulary; // one string per distinct term, as the reader keeps them
    const auto sharedTerms = [&vocabulary](QStringList list) {
        for (QString& t : list) {
            const auto at = vocabulary.constFind(t);
            if (at != vocabulary.constEnd())
                t = *at;
            else
                vocabulary.insert(t);
        }
        return list;
    };
    for (const VaultDoc& doc : docs) {
        if (cancelledNow(cancelled, seen.size()))
            break;
        const QString rel = GraphBuilder::relativePath(doc.path, vaultRoot);
        if (seen.contains(rel))
            continue;
        seen.insert(rel);
        QByteArray unpacked;
        const QByteArrayView bytes = doc.body.view(unpacked);
        const NoteFingerprints prints = fingerprintsOf(doc, rel, bytes);
        const QString contentHash = RetrievalHash::hex(prints.content);
        const QString metadataHash = RetrievalHash::hex(prints.metadata);
        const qint64 byteCount = doc.body.size();
        const NoteDigest* old = stored.value(rel);
        if (old && old->contentHash == contentHash) {
            if (old->metadataHash == metadataHash) {
                result.index.digests << *old;
                ++result.reusedCount;
            } else {
                result.index.digests << NoteDigest {rel, doc.title, doc.folder, doc.created, byteCount, contentHash,
                    metadataHash, old->terms, old->seedExcerpt};
                ++result.refreshedCount;
            }
            continue;
        }
        const QString body = QString::fromUtf8(bytes);
        result.index.digests << NoteDigest {rel, doc.title, doc.folder, doc.created, byteCount, contentHash,
            metadataHash, sharedTerms(terms(body)), seedExcerpt(body)};
        ++result.rebuiltCount;
    }
    std::stable_sort(result.index.digests.begin(), result.index.digests.end(),
        [](const NoteDigest& a, const NoteDigest& b) { return GraphID::scalarLess(a.path, b.path); });
    result.index.sequence = sequence;
    result.index.generatedAt = generatedAt;
    return result;
}

namespace {

// Which file a path names now and what it last held, as far as the file system tells: a write by anything else
// moves one of these.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const struct stat& st)
{
    return FileIdentity {st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)};
}

std::optional<FileIdentity> identityOf(QFile& open)
{
    struct stat st;
    if (!open.isOpen() || ::fstat(open.handle(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

// Mapped stored files, for the bus error a page past the end of one cut short under its mapping raises: that page and
// the rest of the range then read as zeros, and the file is told cut. The reader of it stops at the zeros, and a
// write copying from it is abandoned, so neither the process nor the new file pays for the file's change.
struct MappedRange {
    std::atomic<bool> taken {false};
    std::atomic<uintptr_t> begin {0};
    std::atomic<uintptr_t> end {0};
    std::atomic<bool> cut {false};
};
constexpr int mappedRangeCount = 16;
MappedRange mappedRanges[mappedRangeCount];
struct sigaction previousBusAction = {};

void onBusError(int signal, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    for (MappedRange& range : mappedRanges) {
        const uintptr_t begin = range.begin.load();
        const uintptr_t end = range.end.load();
        if (begin <= at && at < end) {
            const uintptr_t from = at & ~(page - 1);
            if (::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                    -1, 0)
                != MAP_FAILED) {
                range.cut.store(true);
                return;
            }
        }
    }
    // Not one of these: as it would have been without this handler.
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        if (previousBusAction.sa_sigaction) {
            previousBusAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
        return;
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr); // the fault repeats on return and ends the process
}

MappedRange* guardMapping(const uchar* data, qsizetype size)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousBusAction);
    });
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    for (MappedRange& range : mappedRanges) {
        bool free = false;
        if (range.taken.compare_exchange_strong(free, true)) {
            const auto begin = reinterpret_cast<uintptr_t>(data);
            range.cut.store(false);
            range.end.store((begin + uintptr_t(size) + page - 1) & ~(page - 1));
            range.begin.store(begin);
            return &range;
        }
    }
    return nullptr;
}

// The stored index's file, opened under the state. A plain file is mapped rather than read, its bytes valid while
// this stays open: its pages are the ones the system already caches for it (it was written or read a moment ago),
// where a copy of a large vault's index added its gigabyte again to what a change costs; the pages a pass through
// it has left behind are let go as it goes, so they do not count against the process either. The file is only ever
// replaced by a rename, but anything else may still cut it short or write into it under the mapping: intact() tells.
class StoredFile {
public:
    StoredFile() = default;
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;
    ~StoredFile() { close(); }

    // The bytes, opened under the state; none when missing or sealed beyond reach.
    std::optional<QByteArray> open(const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
    {
        close();
        m_file.setFileName(RetrievalPersistPolicy::path(vaultRoot));
        if (!m_file.open(QIODevice::ReadOnly))
            return std::nullopt;
        m_identity = identityOf(m_file);
        if (m_file.size() > 0) {
            if (uchar* mapped = m_file.map(0, m_file.size())) {
                m_guard = guardMapping(mapped, m_file.size());
                if (!m_guard) {
                    m_file.unmap(mapped);
                } else {
                    m_mapped = mapped;
                    m_size = m_file.size();
                    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), m_size);
                    if (!vaultcrypto::SealedSidecar::isSealed(bytes))
                        return bytes;
                    return vaultcrypto::SealedSidecar::openBlob(QByteArray(bytes.constData(), bytes.size()), state);
                }
            }
        }
        return vaultcrypto::SealedSidecar::openBlob(m_file.readAll(), state);
    }

    bool isOpen() const { return m_file.isOpen(); }
    QFile& file() { return m_file; }

    void close()
    {
        if (m_guard) {
            m_guard->begin.store(0);
            m_guard->end.store(0);
            m_guard->taken.store(false);
            m_guard = nullptr;
        }
        if (m_mapped)
            m_file.unmap(m_mapped);
        m_mapped = nullptr;
        m_size = 0;
        m_passed = 0;
        m_file.close();
    }

    // A pass through the mapped bytes got to `offset` (into the bytes open() answered): the pages well behind it
    // are let go, the system keeps them cached. One read again later comes back from there. An offset a stride or
    // more behind the last one is a pass that began again: its pages are let go behind it from there, or a second
    // pass over an unchanged file kept the whole file in memory. A digest a little out of order changes nothing.
    void passed(qsizetype offset)
    {
        constexpr qsizetype stride = qsizetype(8) << 20;
        const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
        if (m_mapped && offset + stride <= m_passed)
            m_passed = std::max<qsizetype>(0, offset) / page * page;
        if (!m_mapped || offset - m_passed < stride)
            return;
        const qsizetype upTo = std::min(offset, m_size) / page * page;
        if (upTo > m_passed)
            ::madvise(m_mapped + m_passed, size_t(upTo - m_passed), MADV_DONTNEED);
        m_passed = upTo;
    }

    // Whether the bytes open() answered are still the file's: not cut short under the mapping nor written since.
    bool intact()
    {
        return !(m_guard && m_guard->cut.load()) && (!m_file.isOpen() || identityOf(m_file) == m_identity);
    }

private:
    QFile m_file;
    uchar* m_mapped = nullptr;
    qsizetype m_size = 0;
    qsizetype m_passed = 0;
    MappedRange* m_guard = nullptr;
    std::optional<FileIdentity> m_identity;
};

// Whether the stored index is what a build over `docs` would write, told from the file digest by digest: the build
// takes over a stored digest whole where its note's content and metadata fingerprints are the same, so the index is
// current when the stored paths are the notes' in order, each with both fingerprints. Decoded whole, a large
// vault's index took several hundred megabytes for a launch that writes nothing.
bool storedIndexIsCurrent(const VaultDocs& docs, const QString& vaultRoot, const std::optional<QByteArray>& opened,
    StoredFile& source, const std::function<bool()>& cancelled)
{
    if (!opened)
        return false;
    struct Expected {
        QString path;
        std::optional<quint64> contentHash;
        std::optional<quint64> metadataHash;
    };
    QList<Expected> expected;
    expected.reserve(docs.size());
    QSet<QString> seen;
    seen.reserve(docs.size());
    for (const VaultDoc& doc : docs) {
        if (cancelledNow(cancelled, seen.size()))
            return false;
        const QString rel = GraphBuilder::relativePath(doc.path, vaultRoot);
        if (seen.contains(rel))
            continue;
        seen.insert(rel);
        QByteArray unpacked;
        const NoteFingerprints prints = fingerprintsOf(doc, rel, doc.body.view(unpacked));
        expected << Expected {rel, prints.content, prints.metadata};
    }
    std::stable_sort(expected.begin(), expected.end(),
        [](const Expected& a, const Expected& b) { return GraphID::scalarLess(a.path, b.path); });
    qsizetype next = 0;
    const std::optional<RetrievalIndex> stored = DigestReader(*opened, [&](NoteDigest&& d, const DigestReader::Span& span) {
        source.passed(span.bytes.data() - opened->constData());
        if (next >= expected.size())
            return false;
        const Expected& e = expected[next++];
        return d.path == e.path && span.contentHash == e.contentHash && span.metadataHash == e.metadataHash;
    }).read();
    return stored && stored->schema == RetrievalIndex().schema && next == expected.size() && source.intact();
}

// A digest that is not in the stored file: its bytes, or, with none, what it is made from (with the body) as the
// file is written. A cold start makes every note's digest, and their bytes held until the write were most of a
// large vault's peak.
struct DigestApart : QSharedData {
    QByteArray bytes;
    QString title;
    QString folder;
    std::optional<QString> created;
};

// A stored digest as a refresh looks it up: where its bytes stand in the stored file (or, for one a refresher holds
// back from the file, what it is apart from it), and its fingerprints. One the refresher kept also holds the body it
// was fingerprinted from, so the same body handed on is not fingerprinted again. The refresher keeps one of these for
// every note between changes: laid out without padding.
struct StoredDigest {
    qsizetype offset = -1;
    qint32 length = 0;
    bool bodyKept = false;
    quint8 known = 0; // which fingerprints there are: 1 the content's, 2 the metadata's
    quint64 content = 0;
    quint64 metadata = 0;
    PackedBody body;
    QExplicitlySharedDataPointer<DigestApart> apart; // none when the digest's bytes are in the stored file

    static StoredDigest at(qsizetype offset, qsizetype length, std::optional<quint64> contentHash,
        std::optional<quint64> metadataHash, PackedBody body = {}, bool bodyKept = false)
    {
        StoredDigest d;
        d.offset = offset;
        d.length = qint32(length);
        d.bodyKept = bodyKept;
        d.known = quint8((contentHash ? 1 : 0) | (metadataHash ? 2 : 0));
        d.content = contentHash.value_or(0);
        d.metadata = metadataHash.value_or(0);
        d.body = std::move(body);
        return d;
    }
    std::optional<quint64> contentHash() const { return known & 1 ? std::optional(content) : std::nullopt; }
    std::optional<quint64> metadataHash() const { return known & 2 ? std::optional(metadata) : std::nullopt; }

    bool inFile() const { return !apart; }
    bool toMake() const { return apart && apart->bytes.isEmpty(); }

    // The digest's bytes, of the note at `path`, after `out`: as they stand in the stored file `file` or here, or
    // made now.
    void appendTo(QByteArray& out, const QByteArray& file, const QString& path) const
    {
        if (!toMake()) {
            out.append(apart ? QByteArrayView(apart->bytes) : QByteArrayView(file.constData() + offset, length));
            return;
        }
        QByteArray unpacked;
        const QString text = QString::fromUtf8(body.view(unpacked));
        unpacked = {};
        RetrievalIndex::appendDigest(out,
            NoteDigest {path, apart->title, apart->folder, apart->created, body.size(), RetrievalHash::hex(content),
                RetrievalHash::hex(metadata),
                RetrievalIndexBuilder::terms(text), RetrievalIndexBuilder::seedExcerpt(text)});
    }
};

static_assert(sizeof(StoredDigest) <= 48, "a refresher keeps one for every note");

// Stored digests by path, the first of a path: entries added in any order, then sealed for lookups. A path is kept
// as its 64-bit hash, sorted: a vault's worth of path strings and hash nodes took over twice the digests' own
// fields. Two paths of one hash leave the later one out, which is then made anew as an unknown note is; a digest
// is only ever taken over where its fingerprints, the metadata's of the path itself among them, are the note's.
class StoredDigests {
public:
    static quint64 keyOf(QStringView path) { return quint64(qHash(path, size_t(0x9e3779b97f4a7c15ULL))); }
    void reserve(qsizetype n) { m_entries.reserve(size_t(n)); }
    void add(QStringView path, StoredDigest digest) { m_entries.push_back({keyOf(path), std::move(digest)}); }
    void seal()
    {
        std::stable_sort(
            m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                            [](const Entry& a, const Entry& b) { return a.key == b.key; }),
            m_entries.end());
        m_entries.shrink_to_fit();
    }
    const StoredDigest* find(QStringView path) const
    {
        const quint64 key = keyOf(path);
        const auto at = std::lower_bound(
            m_entries.begin(), m_entries.end(), key, [](const Entry& e, quint64 k) { return e.key < k; });
        return at != m_entries.end() && at->key == key ? &at->digest : nullptr;
    }
    qsizetype size() const { return qsizetype(m_entries.size()); }

private:
    struct Entry {
        quint64 key;
        StoredDigest digest;
    };
    std::vector<Entry> m_entries;
};

// One digest of a file to write, in the file's order.
struct LaidDigest {
    QString path;
    StoredDigest digest;
};
using Layout = std::vector<LaidDigest>;

// In the order of the paths' code points (GraphID::scalarLess), the paths unique. Their UTF-8 bytes sort the same and
// compare as bytes: a vault's worth of paths, at every change, took a sixth of a change's time compared as text.
void sortByPath(Layout& layout)
{
    std::vector<std::pair<QByteArray, qsizetype>> keys;
    keys.reserve(layout.size());
    for (size_t i = 0; i < layout.size(); ++i)
        keys.emplace_back(layout[i].path.toUtf8(), qsizetype(i));
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        return order != 0 ? order < 0
                          : GraphID::scalarLess(layout[size_t(a.second)].path, layout[size_t(b.second)].path);
    });
    // Moved into place along the order's cycles, the keys let go first: a second layout of a vault's digests beside
    // the first, with the keys still held, was a few hundred megabytes more at a million notes.
    std::vector<size_t> from;
    from.reserve(keys.size());
    for (const auto& key : keys)
        from.push_back(size_t(key.second));
    keys = {};
    for (size_t start = 0; start < from.size(); ++start) {
        if (from[start] == start)
            continue;
        LaidDigest held = std::move(layout[start]);
        size_t at = start;
        while (from[at] != start) {
            const size_t next = from[at];
            layout[at] = std::move(layout[next]);
            from[at] = at;
            at = next;
        }
        layout[at] = std::move(held);
        from[at] = at;
    }
}

// The stored file's digests as the reader finds them, by path (the first of a path); none when it does not take
// the file, or when `source` changed under the read. `count` is every digest in it; `current`, whether its schema
// is this one's.
std::optional<StoredDigests> storedDigests(const QByteArray& bytes, StoredFile& source, qsizetype& count, bool& current)
{
    StoredDigests stored;
    count = 0;
    const std::optional<RetrievalIndex> head = DigestReader(bytes, [&](NoteDigest&& d, const DigestReader::Span& span) {
        source.passed(span.bytes.data() - bytes.constData());
        stored.add(d.path,
            StoredDigest::at(
                span.bytes.data() - bytes.constData(), span.bytes.size(), span.contentHash, span.metadataHash));
        ++count;
        return true;
    }).read();
    if (!head || !source.intact())
        return std::nullopt;
    stored.seal();
    current = head->schema == RetrievalIndex().schema;
    return stored;
}

// Writes the digests laid out, each copied as its bytes stand (in the stored file `bytes` or its own), under the
// shrink guard of a file of `storedCount` digests. With `kept`, where each lands in the new file goes there.
// Nothing is written once `source`, the file `bytes` are of, is found changed: its bytes may no longer be digests.
bool writeLayout(const Layout& layout, const QByteArray& bytes, StoredFile* source, qsizetype storedCount,
    const QString& vaultRoot, qint64 sequence, const QString& generatedAt, const vaultcrypto::VaultLockState& state,
    const std::function<bool()>& cancelled, std::optional<StoredDigests>* kept)
{
    StoredDigests landed;
    const auto produce = [&](const std::function<bool(QByteArrayView)>& take) {
        qsizetype taken = 0;
        landed = {};
        if (kept)
            landed.reserve(qsizetype(layout.size()));
        return RetrievalIndex::writeEntries(
            qsizetype(layout.size()),
            [&](QByteArray& out, qsizetype i) {
                const LaidDigest& laid = layout[size_t(i)];
                const qsizetype start = taken + out.size();
                if (source && laid.digest.inFile())
                    source->passed(laid.digest.offset);
                laid.digest.appendTo(out, bytes, laid.path);
                if (kept)
                    landed.add(laid.path,
                        StoredDigest::at(start, taken + out.size() - start, laid.digest.contentHash(),
                            laid.digest.metadataHash(), laid.digest.body, true));
            },
            generatedAt, RetrievalIndex().schema, sequence,
            [&](QByteArrayView piece) {
                if ((cancelled && cancelled()) || (source && !source->intact()) || !take(piece))
                    return false;
                taken += piece.size();
                return true;
            });
    };
    const bool wrote = RetrievalPersistPolicy::persistJson(produce, layout.empty(), vaultRoot, int(storedCount), state);
    if (wrote && kept) {
        landed.seal();
        *kept = std::move(landed);
    }
    return wrote;
}

// Bodies fingerprinted four notes at a time, from the one asked for on: a pass over every note costs the fingerprints
// of all their text.
struct BodyPrints {
    qsizetype first = -1;
    qsizetype count = 0;
    quint64 values[4] = {};
    // The fingerprint of the body of docs[at], the next ones' made with it; `order` (when given) says which note
    // of `docs` comes next.
    quint64 of(const VaultDocs& docs, qsizetype at, const std::vector<qsizetype>* order = nullptr)
    {
        if (at < first || at >= first + count) {
            QByteArray unpacked[4];
            QByteArrayView views[4];
            first = at;
            count = std::min<qsizetype>(4, (order ? qsizetype(order->size()) : docs.size()) - at);
            for (qsizetype i = 0; i < count; ++i)
                views[i] = docs[order ? (*order)[size_t(at + i)] : at + i].body.view(unpacked[i]);
            fnv1a64x4(views, values);
        }
        return values[at - first];
    }
};

// A note laid out against the stored digest of its path (none when it has none), with its fingerprints: `taken`
// when the stored digest stands whole. None when the stored digest cannot be read again.
std::optional<LaidDigest> layNote(const VaultDoc& doc, QString rel, const StoredDigest* old,
    std::optional<quint64> content, quint64 metadata, const QByteArray& bytes, bool& taken)
{
    taken = old && old->contentHash() == content && old->metadataHash() == metadata;
    if (taken) {
        StoredDigest kept = *old;
        kept.body = doc.body;
        return LaidDigest {std::move(rel), std::move(kept)};
    }
    StoredDigest made = StoredDigest::at(-1, 0, content, metadata, doc.body);
    made.apart = new DigestApart;
    if (old && old->contentHash() == content && !old->toMake()) {
        // Only the metadata moved: the stored terms and opening stand. Held as its bytes: its terms come from the
        // stored digest, not the body.
        NoteDigest digest {rel, doc.title, doc.folder, doc.created, doc.body.size(), RetrievalHash::hex(*content),
            RetrievalHash::hex(metadata), {}, {}};
        QByteArray one("{\"digests\":[");
        old->appendTo(one, bytes, rel);
        RetrievalIndex::appendEnd(one, QString(), 1, 0);
        const std::optional<RetrievalIndex> decoded = DigestReader(one).read();
        if (!decoded || decoded->digests.size() != 1)
            return std::nullopt;
        digest.terms = decoded->digests.first().terms;
        digest.seedExcerpt = decoded->digests.first().seedExcerpt;
        RetrievalIndex::appendDigest(made.apart->bytes, digest);
    } else {
        // Made as the file is written, from the body this holds anyway (of the same text as the one a digest still
        // to be made was to come from).
        made.apart->title = doc.title;
        made.apart->folder = doc.folder;
        made.apart->created = doc.created;
    }
    return LaidDigest {std::move(rel), std::move(made)};
}

// A refresh against the stored file's digests: a digest the build would take over whole is copied as its bytes
// stand, and only the changed notes' digests are made. Decoded, a large vault's stored digests took over twice the
// file; this holds the file, a table of its digests and the new file. The new file's digests in order go to
// `layout`; true when they differ from the stored file's (`storedHeld`: `stored` holds digests the file does not,
// so they always do). With `kept`, a stored file found current leaves its digests there as `stored` holds them.
// None when a stored digest cannot be read again.
std::optional<bool> layOut(const VaultDocs& docs, const QString& vaultRoot, const QByteArray& bytes,
    StoredDigests& stored, qsizetype storedCount, bool storedSchemaCurrent, bool storedHeld,
    const std::function<bool()>& cancelled, Layout& layout, std::optional<StoredDigests>* kept,
    qsizetype& bodiesFingerprinted, const VaultContainment* containment = nullptr)
{
    layout.clear();
    layout.reserve(size_t(docs.size()));
    QSet<QString> seen;
    seen.reserve(docs.size());
    bool allTaken = true;
    bodiesFingerprinted = 0;
    BodyPrints bodies;
    for (qsizetype n = 0; n < docs.size(); ++n) {
        const VaultDoc& doc = docs[n];
        if (cancelledNow(cancelled, seen.size()))
            return false;
        QString rel = GraphBuilder::relativePath(doc.path, vaultRoot);
        if (seen.contains(rel))
            continue;
        seen.insert(rel);
        const StoredDigest* old = stored.find(rel);
        // A note whose digest came from the same read of its file was inside then; only the others are looked up.
        const bool sameBody = old && old->bodyKept && old->body.sharesBuffer(doc.body);
        if (containment && !sameBody && !containment->contains(doc.path)) {
            seen.remove(rel);
            continue;
        }
        const std::optional<quint64> metadata = RetrievalIndexBuilder::metadataHash(doc, rel);
        std::optional<quint64> content;
        if (sameBody) {
            content = old->contentHash();
        } else {
            content = bodies.of(docs, n);
            ++bodiesFingerprinted;
        }
        bool taken = false;
        std::optional<LaidDigest> laid = layNote(doc, std::move(rel), old, content, *metadata, bytes, taken);
        if (!laid)
            return std::nullopt;
        allTaken = allTaken && taken;
        layout.push_back(std::move(*laid));
    }
    seen = {};
    sortByPath(layout);
    // Every digest taken over, in the file's order and with none left out: the build would write the same.
    if (allTaken && !storedHeld && qsizetype(layout.size()) == storedCount && storedSchemaCurrent) {
        bool inOrder = true;
        qsizetype lastOffset = -1;
        for (const LaidDigest& laid : layout) {
            inOrder = inOrder && laid.digest.offset > lastOffset;
            lastOffset = laid.digest.offset;
        }
        if (inOrder) {
            if (kept) {
                StoredDigests same;
                same.reserve(qsizetype(layout.size()));
                for (LaidDigest& laid : layout) {
                    laid.digest.bodyKept = true;
                    same.add(laid.path, std::move(laid.digest));
                }
                same.seal();
                *kept = std::move(same);
            }
            layout.clear();
            return false;
        }
    }
    return true;
}

std::optional<bool> refreshInPlace(const VaultDocs& docs, const QString& vaultRoot, qint64 sequence,
    const QString& generatedAt, const QByteArray& bytes, StoredFile& source, const vaultcrypto::VaultLockState& state,
    const std::function<bool()>& cancelled)
{
    qsizetype count = 0;
    bool current = false;
    std::optional<StoredDigests> stored = storedDigests(bytes, source, count, current);
    if (!stored)
        return std::nullopt;
    qsizetype fingerprinted = 0;
    Layout layout;
    const std::optional<bool> differs
        = layOut(docs, vaultRoot, bytes, *stored, count, current, false, cancelled, layout, nullptr, fingerprinted);
    if (!differs || !*differs)
        return differs;
    *stored = {};
    return writeLayout(layout, bytes, &source, count, vaultRoot, sequence, generatedAt, state, cancelled, nullptr);
}


// A first pass's progress, so that a pass cut short (by a quit) is gone on with by the next one rather than made
// again from nothing. The new file is laid out in path order; its first `fromStored` bytes are the stored file's own
// (while every digest so far stands there whole and in place nothing is written). From the first digest that does
// not, the new file is written resumably: its part beside the file (AtomicFile::partPath) begins with those bytes,
// copied from the stored file, and `partBytes` of it are on the disk (0 while the write has not begun). The record
// ("retrieval-kept.json", replaced atomically once the part's bytes are synced) says which stored file that was laid
// out against, and fingerprints the first `notes` notes as the scan gave them (path, body size, modified time, inside
// the vault or not): a pass goes on only from the same stored file and the same notes, else it starts over.
struct PassProgress {
    std::optional<FileIdentity> stored;
    qint64 fromStored = 0;
    qint64 partBytes = 0;
    qsizetype notes = 0; // notes passed, in path order, those left out among them
    qsizetype laid = 0; // digests in the new file
    quint64 notesHash = Fnv1a64().hash;
    bool started = false; // the new file has left the stored one's bytes
    bool allTaken = true;
    qint64 lastOffset = -1; // the last stored digest taken
    QString generatedAt;
    qint64 sequence = 0;

    QByteArray json() const
    {
        const auto number = [](qint64 n) { return QString::number(n); };
        QJsonObject o {{"from_stored", number(fromStored)}, {"part_bytes", number(partBytes)},
            {"notes", number(notes)}, {"laid", number(laid)}, {"notes_hash", RetrievalHash::hex(notesHash)},
            {"started", started}, {"all_taken", allTaken}, {"last_offset", number(lastOffset)},
            {"generated_at", generatedAt}, {"sequence", number(sequence)}};
        if (stored) {
            o.insert("stored",
                QJsonArray {number(qint64(stored->device)), number(qint64(stored->inode)), number(stored->size),
                    number(stored->modifiedSeconds), number(stored->modifiedNanoseconds)});
        }
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    static std::optional<PassProgress> read(const QByteArray& bytes)
    {
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        bool ok = true;
        const auto number = [&](const QJsonValue& v) {
            bool one = false;
            const qint64 n = v.toString().toLongLong(&one);
            ok = ok && one;
            return n;
        };
        PassProgress p;
        p.fromStored = number(o.value("from_stored"));
        p.partBytes = number(o.value("part_bytes"));
        p.notes = qsizetype(number(o.value("notes")));
        p.laid = qsizetype(number(o.value("laid")));
        p.lastOffset = number(o.value("last_offset"));
        p.sequence = number(o.value("sequence"));
        const std::optional<quint64> hash = hashNumber(o.value("notes_hash").toString());
        if (!ok || !hash || !o.value("started").isBool() || !o.value("all_taken").isBool()
            || !o.value("generated_at").isString() || p.fromStored < 0 || p.partBytes < 0 || p.notes < 0 || p.laid < 0)
            return std::nullopt;
        p.notesHash = *hash;
        p.started = o.value("started").toBool();
        p.allTaken = o.value("all_taken").toBool();
        p.generatedAt = o.value("generated_at").toString();
        if (o.contains("stored")) {
            const QJsonArray a = o.value("stored").toArray();
            if (a.size() != 5)
                return std::nullopt;
            p.stored = FileIdentity {dev_t(number(a[0])), ino_t(number(a[1])), off_t(number(a[2])), number(a[3]),
                number(a[4])};
            if (!ok)
                return std::nullopt;
        }
        return p;
    }
};

QString keptRecordPath(const QString& vaultRoot)
{
    return QDir(vaultRoot).filePath(QStringLiteral(".tollvane/retrieval-kept.json"));
}

void dropKept(const QString& vaultRoot)
{
    QFile::remove(keptRecordPath(vaultRoot));
    AtomicFile::dropPart(RetrievalPersistPolicy::path(vaultRoot));
}

// Whether the kept part at `path` holds `bytes` that can be the new file's start: the vault's encryption seals a part
// left from before it (it is one of the files beside the notes), and a sealed start is never continued plain.
bool partStartsTheFile(const QString& path, qint64 bytes, const QByteArray& head)
{
    QFile part(path);
    const qsizetype start = std::min(head.size(), qsizetype(bytes));
    return part.open(QIODevice::ReadOnly) && part.size() >= bytes && part.read(start) == head.first(start);
}

// A note as the progress fingerprints it.
void addNote(quint64& hash, const QByteArray& path, const VaultDoc& doc, bool inside)
{
    Fnv1a64 fnv {hash};
    const qint64 fields[] = {doc.body.size(), doc.modified ? doc.modified->toMSecsSinceEpoch() : -1, inside ? 1 : 0,
        path.size()};
    fnv.add(QByteArrayView(reinterpret_cast<const char*>(fields), sizeof fields));
    fnv.add(path);
    hash = fnv.hash;
}

struct PassOutcome {
    bool wrote = false;
    bool resumed = false;
    qsizetype bodiesFingerprinted = 0;
    // Where each digest of the file on disk now stands, with its fingerprints and body: after a pass that made
    // every note's, none otherwise.
    std::optional<StoredDigests> kept;
    std::optional<FileIdentity> file;
    qsizetype fileCount = 0;
};

// The first pass of a refresher over a plain vault, laid out and kept in path order as it goes (see PassProgress):
// from the first digest that differs from the stored file's the new file is written resumably, and it replaces the
// stored one once every note is laid out. An unchanged vault writes nothing. None when the stored file cannot be read
// so or the write failed; false in `wrote` too when cancelled, with what was synced kept for the next pass.
std::optional<PassOutcome> resumablePass(const VaultDocs& docs, const QString& vaultRoot, qint64 sequence,
    const QString& generatedAt, const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled,
    qint64 stride)
{
    StoredFile file;
    const std::optional<QByteArray> bytes = file.open(vaultRoot, state);
    if (file.isOpen() && !bytes)
        return std::nullopt;
    const std::optional<FileIdentity> identity = identityOf(file.file());
    StoredDigests stored;
    qsizetype storedCount = 0;
    bool schemaCurrent = true;
    if (bytes) {
        std::optional<StoredDigests> read = storedDigests(*bytes, file, storedCount, schemaCurrent);
        if (!read)
            return std::nullopt;
        stored = std::move(*read);
    }
    // The notes in the new file's order, the first of each path.
    std::vector<QString> rels(size_t(docs.size()));
    std::vector<std::pair<QByteArray, qsizetype>> keys;
    keys.reserve(size_t(docs.size()));
    for (qsizetype i = 0; i < docs.size(); ++i) {
        rels[size_t(i)] = GraphBuilder::relativePath(docs[i].path, vaultRoot);
        keys.emplace_back(rels[size_t(i)].toUtf8(), i);
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        return order != 0 ? order < 0 : GraphID::scalarLess(rels[size_t(a.second)], rels[size_t(b.second)]);
    });
    keys.erase(std::unique(keys.begin(), keys.end(),
                   [&](const auto& a, const auto& b) { return rels[size_t(a.second)] == rels[size_t(b.second)]; }),
        keys.end());
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    for (const auto& key : keys)
        order.push_back(key.second);
    const qsizetype notes = qsizetype(order.size());
    const VaultContainment containment(vaultRoot, true);
    const QString target = RetrievalPersistPolicy::path(vaultRoot);
    static const QByteArray head("{\"digests\":[");

    PassOutcome outcome;
    PassProgress progress;
    QFile recordFile(keptRecordPath(vaultRoot));
    const QByteArray recordBytes = recordFile.open(QIODevice::ReadOnly) ? recordFile.readAll() : QByteArray();
    recordFile.close();
    if (const std::optional<PassProgress> recorded = PassProgress::read(recordBytes);
        recorded && recorded->stored == identity && recorded->notes <= notes && (bytes || recorded->fromStored == 0)
        && recorded->fromStored <= (bytes ? bytes->size() : 0)
        && (recorded->partBytes == 0 || partStartsTheFile(AtomicFile::partPath(target), recorded->partBytes, head))) {
        quint64 hash = PassProgress().notesHash;
        for (qsizetype i = 0; i < recorded->notes; ++i) {
            if (cancelledNow(cancelled, i))
                return PassOutcome {};
            const VaultDoc& doc = docs[order[size_t(i)]];
            addNote(hash, keys[size_t(i)].first, doc, containment.contains(doc.path));
        }
        if (hash == recorded->notesHash) {
            progress = *recorded;
            outcome.resumed = progress.notes > 0;
        }
    }
    if (!outcome.resumed) {
        progress = PassProgress {};
        progress.stored = identity;
        progress.generatedAt = generatedAt;
        progress.sequence = sequence;
    }
    constexpr qint64 piece = qint64(256) << 10; // what the pass holds of the new file at a time
    StoredDigests landed;
    if (!outcome.resumed)
        landed.reserve(notes);
    // The write, once begun: the new file's bytes go to its part, `handed` of them so far (synced or not), and `out`
    // holds those laid out since.
    const AtomicFile::Sink* sink = nullptr;
    const AtomicFile::Sync* sync = nullptr;
    qint64 handed = progress.partBytes;
    QByteArray out;
    const auto length = [&] { return sink ? handed + out.size() : progress.fromStored; }; // of the new file so far
    qint64 recordedAt = progress.partBytes > 0 ? progress.partBytes : progress.fromStored;
    const auto flush = [&] {
        if (out.isEmpty())
            return true;
        if (!(*sink)(out))
            return false;
        handed += out.size();
        out.resize(0);
        return true;
    };
    // The part synced, then the record of it: a crash at any point leaves a record true of the part.
    const auto record = [&](qsizetype passed, quint64 notesHash) {
        if (sink) {
            if (!flush())
                return false;
            const std::optional<qint64> durable = (*sync)();
            if (!durable)
                return false;
            progress.partBytes = *durable;
        }
        if (!file.intact())
            return false;
        progress.notes = passed;
        progress.notesHash = notesHash;
        recordedAt = length();
        return AtomicFile::write(keptRecordPath(vaultRoot), progress.json()).isOk();
    };
    enum class Step { done, cut, failed, toWrite, refused };
    BodyPrints bodies;
    quint64 notesHash = progress.notesHash;
    qsizetype next = progress.notes;
    qsizetype waited = -1; // the note whose digest waits for the write to begin, already asked about the quit
    // The notes from `next` on; without the write, up to the first whose digest the stored file does not hold in
    // place.
    const auto lay = [&]() -> Step {
        for (; next < notes; ++next) {
            if (next != waited && cancelledNow(cancelled, next))
                return Step::cut; // what was recorded stays; nothing synced at the cut
            const VaultDoc& doc = docs[order[size_t(next)]];
            const QString& rel = rels[size_t(order[size_t(next)])];
            const bool inside = containment.contains(doc.path);
            if (inside) {
                const StoredDigest* old = stored.find(rel);
                const quint64 content = bodies.of(docs, next, &order);
                const quint64 metadata = RetrievalIndexBuilder::metadataHash(doc, rel);
                bool taken = false;
                std::optional<LaidDigest> laid
                    = layNote(doc, rel, old, content, metadata, bytes ? *bytes : QByteArray(), taken);
                if (!laid)
                    return Step::failed;
                const bool inPlace = taken && bytes
                    && (progress.laid == 0 ? laid->digest.offset == head.size() && bytes->startsWith(head)
                                           : laid->digest.offset == progress.fromStored + 1
                                        && bytes->at(progress.fromStored) == ',');
                const bool storedStands = !progress.started && inPlace && !sink;
                if (!storedStands && !sink) {
                    waited = next;
                    return Step::toWrite;
                }
                addNote(notesHash, keys[size_t(next)].first, doc, inside);
                ++outcome.bodiesFingerprinted;
                qint64 at = 0; // where it lands in the new file
                if (storedStands) {
                    file.passed(laid->digest.offset);
                    at = laid->digest.offset;
                    progress.fromStored = laid->digest.offset + laid->digest.length;
                } else {
                    if (!progress.started && progress.fromStored == 0)
                        out.append(head);
                    progress.started = true;
                    if (progress.laid > 0)
                        out.append(',');
                    at = length();
                    if (laid->digest.inFile())
                        file.passed(laid->digest.offset);
                    laid->digest.appendTo(out, bytes ? *bytes : QByteArray(), rel);
                }
                if (taken) {
                    progress.lastOffset = laid->digest.offset > progress.lastOffset
                        ? laid->digest.offset
                        : std::numeric_limits<qint64>::max();
                }
                progress.allTaken = progress.allTaken && taken;
                if (!outcome.resumed)
                    landed.add(rel, StoredDigest::at(at, length() - at, content, metadata, doc.body, true));
                ++progress.laid;
            } else {
                addNote(notesHash, keys[size_t(next)].first, doc, inside);
            }
            if (sink && out.size() >= piece && !flush())
                return Step::failed;
            if (length() - recordedAt >= stride && !record(next + 1, notesHash))
                return Step::failed;
        }
        return Step::done;
    };
    // The write of the new file, from where its part got (a new part begins with the stored file's bytes the new
    // file keeps, copied from it) to its replacing the stored file.
    const auto write = [&]() -> Step {
        Step step = Step::failed;
        bool begun = false;
        std::optional<Result<void, AtomicFileError>> written;
        AtomicFile::Options options;
        options.unchangedOnDisk = [&] { return file.intact(); };
        vaultcrypto::VaultCeremonyBarrier::sidecarWriter(state, target, [&] {
            begun = true;
            if (!VaultRootFolder::makeFor(vaultRoot, target))
                return false;
            written = AtomicFile::writeResumable(target, progress.partBytes,
                [&](const AtomicFile::Sink& into, const AtomicFile::Sync& synced) {
                    sink = &into;
                    sync = &synced;
                    // Strides of the part from here: a long copy of the stored file's start is kept as it goes too.
                    recordedAt = handed;
                    while (handed < progress.fromStored) {
                        if (cancelled && cancelled()) {
                            step = Step::cut;
                            return false;
                        }
                        file.passed(handed);
                        const qint64 n = std::min(piece, progress.fromStored - handed);
                        if (!into(QByteArrayView(bytes->constData() + handed, n))) {
                            step = Step::failed;
                            return false;
                        }
                        handed += n;
                        if (handed - recordedAt >= stride && !record(next, notesHash)) {
                            step = Step::failed;
                            return false;
                        }
                    }
                    step = lay();
                    if (step != Step::done)
                        return false;
                    if (!progress.started && progress.fromStored == 0)
                        out.append(head);
                    RetrievalIndex::appendEnd(out, progress.generatedAt, RetrievalIndex().schema, progress.sequence);
                    step = flush() ? Step::done : Step::failed;
                    return step == Step::done;
                },
                options);
            return bool(*written);
        });
        sink = nullptr;
        sync = nullptr;
        if (!begun) {
            // A ceremony ran meanwhile or the vault is no longer as `state` says: its next pass starts over.
            dropKept(vaultRoot);
            return Step::refused;
        }
        if (written && *written)
            return Step::done;
        // Kept for the next pass only when the quit cut the write.
        return written && step == Step::cut && written->error().typeName == QLatin1String(AtomicFile::cutError)
            ? Step::cut
            : Step::failed;
    };

    Step step = progress.partBytes > 0 ? Step::toWrite : lay();
    if (step == Step::done) {
        const bool inOrder = progress.lastOffset != std::numeric_limits<qint64>::max();
        if (progress.allTaken && inOrder && progress.laid == storedCount && schemaCurrent) {
            // The stored file holds them already.
            dropKept(vaultRoot);
            if (!outcome.resumed)
                outcome.kept = std::move(landed);
            outcome.file = identity;
            outcome.fileCount = storedCount;
            return outcome;
        }
        if (progress.laid == 0 && storedCount > 0) {
            // No digests never replace some.
            dropKept(vaultRoot);
            return outcome;
        }
        step = Step::toWrite;
    }
    if (step == Step::toWrite)
        step = write();
    if (step == Step::cut || step == Step::refused)
        return outcome;
    file.close();
    if (step == Step::failed) {
        dropKept(vaultRoot);
        return std::nullopt;
    }
    dropKept(vaultRoot);
    outcome.wrote = true;
    if (!outcome.resumed)
        outcome.kept = std::move(landed);
    outcome.file = identityOf(target);
    outcome.fileCount = progress.laid;
    return outcome;
}
} // namespace

bool RetrievalPersistPolicy::refresh(const VaultDocs& allDocs, const QString& vaultRoot, qint64 sequence,
    const QString& generatedAt, const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled)
{
    const auto stopped = [&cancelled] { return cancelled && cancelled(); };
    // The index feeds the copilot: a note behind a link to a file outside the vault has no digest in it.
    const VaultDocs docs = VaultContainment::keepInside(allDocs, vaultRoot);
    // The file is read once: a large vault's index is over a kilobyte a note, and each copy of it held at once adds
    // that again to what a change costs.
    StoredFile file;
    std::optional<QByteArray> bytes = file.open(vaultRoot, state);
    if (storedIndexIsCurrent(docs, vaultRoot, bytes, file, cancelled) || stopped())
        return false;
    if (bytes) {
        if (const std::optional<bool> written
            = refreshInPlace(docs, vaultRoot, sequence, generatedAt, *bytes, file, state, cancelled))
            return *written;
    }
    if (stopped())
        return false;
    std::optional<RetrievalIndex> previous = bytes ? RetrievalIndex::decode(*bytes) : std::nullopt;
    if (!file.intact())
        previous.reset(); // read while something else changed it: made anew
    bytes.reset();
    file.close();
    RetrievalIndexBuilder::Build built
        = RetrievalIndexBuilder::build(docs, vaultRoot, sequence, generatedAt, previous, cancelled);
    if (stopped())
        return false; // part of the digests only
    // The same digests are not written again: a launch over an unchanged vault leaves the file as it was.
    if (previous && previous->schema == built.index.schema && previous->digests == built.index.digests)
        return false;
    const int previousCount = previous ? int(previous->digests.size()) : 0;
    // The digests the build did not take over are not needed for the write.
    previous.reset();
    const auto produce = [&](const std::function<bool(QByteArrayView)>& take) {
        return built.index.write([&](QByteArrayView piece) { return !stopped() && take(piece); });
    };
    return persistJson(produce, built.index.digests.isEmpty(), vaultRoot, previousCount, state);
}

// What the refresher keeps: the digests of the stored file it left, or of the newer file it holds back.
struct RetrievalRefresher::Kept {
    QString vaultRoot;
    vaultcrypto::VaultLockState::Case lock;
    std::optional<FileIdentity> file; // the stored file the digests' places are in; none when there is none
    qsizetype fileCount = 0; // digests in it
    StoredDigests digests; // by path: the file's, or the newer ones held back
    Layout held; // the newer file's digests in order, while it is held back; empty when the file holds them
    qint64 sequence = 0;
    QString generatedAt;
};

struct RetrievalRefresher::Slot {
    std::unique_ptr<Kept> kept;
    // The newest notes of a refresh within the file's wait, laid out against `kept` when the write is due.
    struct Pending {
        VaultDocs docs;
        QString vaultRoot;
        qint64 sequence = 0;
        QString generatedAt;
    };
    std::optional<Pending> pending;
};

namespace {

const QString retrievalFileName = QStringLiteral("retrieval.json");

} // namespace

RetrievalRefresher::RetrievalRefresher()
    : m_slot(std::make_shared<Slot>())
{
}

RetrievalRefresher::~RetrievalRefresher() = default;

void RetrievalRefresher::setPacing(std::shared_ptr<SidecarWritePacing> pacing)
{
    m_pacing = std::move(pacing);
}

void RetrievalRefresher::reset()
{
    m_slot->kept.reset();
    m_slot->pending.reset();
}

bool RetrievalRefresher::holdsBack() const
{
    return m_slot->pending || (m_slot->kept && !m_slot->kept->held.empty());
}

std::optional<qint64> RetrievalRefresher::writeHeld(
    Slot& slot, const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled)
{
    Kept* kept = slot.kept.get();
    if (!kept || kept->held.empty())
        return std::nullopt;
    StoredFile file;
    const std::optional<QByteArray> bytes = file.open(kept->vaultRoot, state);
    // Written over by anything else since: the places held are not in it, and the next refresh reads it whole.
    if (identityOf(file.file()) != kept->file) {
        slot.kept.reset();
        return std::nullopt;
    }
    std::optional<StoredDigests> landed;
    const bool wrote = writeLayout(kept->held, bytes ? *bytes : QByteArray(), &file, kept->fileCount, kept->vaultRoot,
        kept->sequence, kept->generatedAt, state, cancelled, &landed);
    file.close();
    const std::optional<FileIdentity> now = identityOf(RetrievalPersistPolicy::path(kept->vaultRoot));
    if (!wrote || !landed || !now) {
        slot.kept.reset();
        return std::nullopt;
    }
    kept->digests = std::move(*landed);
    kept->held = {};
    kept->file = now;
    kept->fileCount = kept->digests.size();
    return qint64(now->size);
}

std::optional<bool> RetrievalRefresher::layOutKept(Slot& slot, const VaultDocs& allDocs, const QString& vaultRoot,
    qint64 sequence, const QString& generatedAt, const vaultcrypto::VaultLockState& state,
    const std::function<bool()>& cancelled, Outcome& outcome)
{
    std::unique_ptr<Kept> kept = std::move(slot.kept);
    StoredFile file;
    std::optional<QByteArray> bytes = file.open(vaultRoot, state);
    const std::optional<FileIdentity> identity = identityOf(file.file());
    if (kept
        && (kept->vaultRoot != vaultRoot || kept->lock != state.kind() || (file.isOpen() && !bytes)
            || identity != kept->file))
        kept.reset();
    StoredDigests stored;
    qsizetype storedCount = 0;
    qsizetype fileCount = 0;
    bool schemaCurrent = true;
    bool held = false;
    if (kept) {
        stored = std::move(kept->digests);
        storedCount = stored.size();
        fileCount = kept->fileCount;
        held = !kept->held.empty();
        outcome.wasKept = true;
    } else if (bytes) {
        std::optional<StoredDigests> read = storedDigests(*bytes, file, storedCount, schemaCurrent);
        if (!read)
            return std::nullopt;
        stored = std::move(*read);
        fileCount = storedCount;
    }
    // Without kept digests every note is looked up: each folder's listing is read once instead.
    const VaultContainment containment(vaultRoot, !outcome.wasKept);
    kept.reset();
    Layout layout;
    std::optional<StoredDigests> left;
    const std::optional<bool> differs = layOut(allDocs, vaultRoot, bytes ? *bytes : QByteArray(), stored, storedCount,
        schemaCurrent, held, cancelled, layout, &left, outcome.bodiesFingerprinted, &containment);
    if (!differs || !file.intact())
        return std::nullopt;
    if (cancelled && cancelled())
        return false; // nothing kept: the next refresh is a full pass
    if (!*differs) {
        outcome.fileBytes = identity ? qint64(identity->size) : 0;
        if (left)
            slot.kept.reset(new Kept {vaultRoot, state.kind(), identity, fileCount, std::move(*left), {}, 0, {}});
        return false;
    }
    stored = {};
    bytes.reset();
    file.close();
    auto next
        = std::make_unique<Kept>(Kept {vaultRoot, state.kind(), identity, fileCount, {}, {}, sequence, generatedAt});
    next->digests.reserve(qsizetype(layout.size()));
    for (LaidDigest& laid : layout) {
        laid.digest.bodyKept = true;
        next->digests.add(laid.path, laid.digest);
    }
    next->digests.seal();
    next->held = std::move(layout);
    slot.kept = std::move(next);
    return true;
}

bool RetrievalRefresher::refresh(const VaultDocs& allDocs, const QString& vaultRoot, qint64 sequence,
    const QString& generatedAt, const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled)
{
    using Case = vaultcrypto::VaultLockState::Case;
    m_lastWasKept = false;
    m_lastBodiesFingerprinted = 0;
    m_lastResumed = false;
    // A sealed file is opened whole anyway, and a locked vault writes none.
    if (state.key() || state.kind() == Case::locked) {
        dropKept(vaultRoot); // a sealed vault keeps no progress, a locked one no plain bytes
        m_slot->kept.reset();
        m_slot->pending.reset();
        if (m_pacing)
            m_pacing->drop(retrievalFileName);
        return RetrievalPersistPolicy::refresh(allDocs, vaultRoot, sequence, generatedAt, state, cancelled);
    }
    // Within the file's wait, from digests kept of the file as it stands, the notes wait with the write and are laid
    // out once, when it is due: laying a large vault out at every change cost a pass over every note and a table
    // of all their digests each time, for a file written once in a while.
    if (const Kept* kept = m_slot->kept.get(); m_pacing && kept && kept->vaultRoot == vaultRoot
        && kept->lock == state.kind() && m_pacing->waitMs(retrievalFileName) > 0
        && identityOf(RetrievalPersistPolicy::path(vaultRoot)) == kept->file) {
        m_slot->pending = Slot::Pending {allDocs, vaultRoot, sequence, generatedAt};
        m_lastWasKept = true;
        return offerHeld(state, cancelled);
    }
    m_slot->pending.reset();
    // Nothing kept of this vault's file: a pass over every note, laid out in an order a later one can go on from.
    // Within the file's wait the layout is held here instead, for the pacing to write.
    if (const Kept* kept = m_slot->kept.get(); (!kept || kept->vaultRoot != vaultRoot || kept->lock != state.kind()
                                                   || identityOf(RetrievalPersistPolicy::path(vaultRoot)) != kept->file)
        && (!m_pacing || m_pacing->waitMs(retrievalFileName) <= 0)) {
        m_slot->kept.reset();
        const std::optional<PassOutcome> pass
            = resumablePass(allDocs, vaultRoot, sequence, generatedAt, state, cancelled, m_progressStride);
        if (!pass)
            return RetrievalPersistPolicy::refresh(allDocs, vaultRoot, sequence, generatedAt, state, cancelled);
        m_lastBodiesFingerprinted = pass->bodiesFingerprinted;
        m_lastResumed = pass->resumed;
        if (pass->kept && pass->file) {
            m_slot->kept.reset(new Kept {
                vaultRoot, state.kind(), pass->file, pass->fileCount, std::move(*pass->kept), {}, 0, {}});
            m_slot->kept->digests.seal();
        }
        if (m_pacing && pass->file)
            m_pacing->holdsNewest(retrievalFileName, qint64(pass->file->size));
        return pass->wrote;
    }
    Outcome outcome;
    const std::optional<bool> laid
        = layOutKept(*m_slot, allDocs, vaultRoot, sequence, generatedAt, state, cancelled, outcome);
    m_lastWasKept = outcome.wasKept;
    m_lastBodiesFingerprinted = outcome.bodiesFingerprinted;
    if (!laid) {
        m_lastWasKept = false;
        return RetrievalPersistPolicy::refresh(allDocs, vaultRoot, sequence, generatedAt, state, cancelled);
    }
    if (!*laid) {
        if (m_pacing && outcome.fileBytes)
            m_pacing->holdsNewest(retrievalFileName, *outcome.fileBytes);
        return false;
    }
    if (!m_pacing)
        return writeHeld(*m_slot, state, cancelled).has_value();
    return offerHeld(state, cancelled);
}

bool RetrievalRefresher::offerHeld(const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled)
{
    // Written now when the file's wait is over, else the newest digests, or the newest notes, wait here for it.
    auto wrote = std::make_shared<bool>(false);
    m_pacing->offer(
        retrievalFileName,
        [slot = std::weak_ptr<Slot>(m_slot), state, wrote](
            bool late, const std::function<bool()>& cancelled) -> std::optional<qint64> {
            const std::shared_ptr<Slot> held = slot.lock();
            if (!held || !held->kept)
                return std::nullopt;
            const vaultcrypto::VaultLockState now = late ? vaultcrypto::VaultCryptoSession::current() : state;
            // Locked since, sealed, or the vault moved away: nothing is written, and the next refresh is a full
            // pass, as after any change of the lock state.
            if (late && (now.kind() != held->kept->lock || now.key() || !QFileInfo(held->kept->vaultRoot).isDir())) {
                held->kept.reset();
                held->pending.reset();
                return std::nullopt;
            }
            if (held->pending) {
                const Slot::Pending pending = std::move(*held->pending);
                held->pending.reset();
                // Written by anything else since: nothing is written, and the next refresh reads it whole.
                if (identityOf(RetrievalPersistPolicy::path(pending.vaultRoot)) != held->kept->file) {
                    held->kept.reset();
                    return std::nullopt;
                }
                Outcome outcome;
                const std::optional<bool> laid = layOutKept(*held, pending.docs, pending.vaultRoot, pending.sequence,
                    pending.generatedAt, now, cancelled, outcome);
                if (!laid) {
                    held->kept.reset();
                    if (!RetrievalPersistPolicy::refresh(
                            pending.docs, pending.vaultRoot, pending.sequence, pending.generatedAt, now, cancelled))
                        return std::nullopt;
                    *wrote = true;
                    const std::optional<FileIdentity> written
                        = identityOf(RetrievalPersistPolicy::path(pending.vaultRoot));
                    return written ? std::optional(qint64(written->size)) : std::nullopt;
                }
                if (!*laid)
                    return std::nullopt;
            }
            const std::optional<qint64> bytes = writeHeld(*held, now, cancelled);
            *wrote = bytes.has_value();
            return bytes;
        },
        cancelled);
    return *wrote;
}

QString RetrievalPersistPolicy::path(const QString& vaultRoot)
{
    return QDir(vaultRoot).filePath(QStringLiteral(".tollvane/retrieval.json"));
}

std::optional<RetrievalIndex> RetrievalPersistPolicy::read(
    const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    StoredFile file;
    const std::optional<QByteArray> opened = file.open(vaultRoot, state);
    return opened ? RetrievalIndex::decode(*opened) : std::nullopt;
}

bool RetrievalPersistPolicy::persist(const RetrievalIndex& index, const QString& vaultRoot,
    std::optional<int> existingDigestCount, const vaultcrypto::VaultLockState& state)
{
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked) {
        removeUnsealedSidecar(path(vaultRoot));
        return false;
    }
    const auto produce = [&index](const std::function<bool(QByteArrayView)>& take) { return index.write(take); };
    return persistJson(produce, index.digests.isEmpty(), vaultRoot, existingDigestCount, state);
}

namespace {
bool writeIndexJson(const RetrievalPersistPolicy::Produce& produce, const QString& vaultRoot, const QString& target,
    const vaultcrypto::VaultLockState& state);
} // namespace

bool RetrievalPersistPolicy::persistJson(const Produce& produce, bool empty, const QString& vaultRoot,
    std::optional<int> existingDigestCount, const vaultcrypto::VaultLockState& state)
{
    const QString target = path(vaultRoot);
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked) {
        removeUnsealedSidecar(target);
        return false;
    }
    if (!existingDigestCount) {
        if (const auto stored = read(vaultRoot, state))
            existingDigestCount = int(stored->digests.size());
    }
    if (existingDigestCount && *existingDigestCount >= 1 && empty)
        return false;
    return vaultcrypto::VaultCeremonyBarrier::sidecarWriter(
        state, target, [&] { return writeIndexJson(produce, vaultRoot, target, state); });
}

namespace {

bool writeIndexJson(const RetrievalPersistPolicy::Produce& produce, const QString& vaultRoot, const QString& target,
    const vaultcrypto::VaultLockState& state)
{
    if (const SecureBytes* key = state.key()) {
        // A seal covers the whole text.
        QByteArray payload;
        produce([&payload](QByteArrayView piece) {
            payload.append(piece);
            return true;
        });
        auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(payload, *key);
        if (!sealed) {
            removeUnsealedSidecar(target);
            return false;
        }
        payload = sealed.value();
        if (!VaultRootFolder::make(vaultRoot, QDir(vaultRoot).filePath(QStringLiteral(".tollvane"))))
            return false;
        return AtomicFile::write(target, payload).isOk();
    }
    if (!VaultRootFolder::make(vaultRoot, QDir(vaultRoot).filePath(QStringLiteral(".tollvane"))))
        return false;
    return AtomicFile::writeStreamed(target, produce).isOk();
}

} // namespace

} // namespace tollvane
