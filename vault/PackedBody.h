#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <utility>

namespace tollvane {

// A note's body as UTF-8, kept packed (LZ4) when that saves an eighth or more. Every note of the vault stays in
// memory for the body search, and in a large vault the bodies are most of what the program holds; packed, they take
// about half. Packing costs more than reading the note, so the process keeps bodies plain while those it holds plain
// come to 32 MiB (a vault of some thousands of notes), and packs every one made past that: a scan of a large
// vault packs each body as it reads it, on its readers, and its bodies never stand in memory plain all at once.
// One text always packs to the same bytes, and two bodies are equal exactly when their texts are, packed or not.
// Copies share one body.
class PackedBody {
public:
    PackedBody() = default;
    PackedBody(const PackedBody& other);
    PackedBody(PackedBody&& other) noexcept
        : m_cell(std::exchange(other.m_cell, nullptr))
    {
    }
    PackedBody& operator=(const PackedBody& other);
    PackedBody& operator=(PackedBody&& other) noexcept;
    ~PackedBody();

    static PackedBody fromText(const QString& text);
    static PackedBody fromUtf8(QByteArrayView utf8);

    // The UTF-8 size, packed or not.
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool isPacked() const;

    // The whole body, in a new buffer.
    QByteArray utf8() const;
    QString text() const;
    // The bytes, unpacked into `into` when packed: valid while this body and `into` are unchanged.
    QByteArrayView view(QByteArray& into) const;
    // The first `count` bytes (all of them when fewer), the same way.
    QByteArrayView head(qsizetype count, QByteArray& into) const;
    bool contains(QByteArrayView needle) const;

    // Whether both are one body: the same body handed on, not read again.
    bool sharesBuffer(const PackedBody& other) const { return m_cell == other.m_cell; }
    // Bytes that tell this body's text apart from others within this run (a digest of it), at an address that
    // stays the same for the body's life.
    QByteArrayView stored() const;

    bool operator==(const PackedBody& other) const;

    // The bytes of the bodies kept plain now, within the allowance.
    static qsizetype plainBytes();
    // For tests: the bytes of plain bodies the process keeps before it packs (negative: the program's own); the
    // allowance it had.
    static qsizetype setPlainAllowance(qsizetype bytes);

    // For the life of a scan whose result replaces the bodies held now: the bytes those keep plain are added to the
    // allowance, so a rescan made while the result before it is still held keeps as many of its bodies plain as that
    // scan did, rather than packing all but the first few (every second rescan did, and took 1.1-1.2x as long).
    class Rescan {
    public:
        Rescan();
        ~Rescan();
        Rescan(const Rescan&) = delete;
        Rescan& operator=(const Rescan&) = delete;

    private:
        qsizetype m_lent = 0;
    };

private:
    struct Cell;

    Cell* m_cell = nullptr; // none for an empty body
};

} // namespace tollvane
