#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tollvane {

// A note's body as UTF-8, kept packed (LZ4) when that saves an eighth or more. Every note of the vault stays in
// memory for the body search, and the bodies are most of what the program holds; packed, they take about half.
// One text always packs to the same bytes, so two bodies are equal exactly when their stored bytes are.
class PackedBody {
public:
    PackedBody() = default;
    static PackedBody fromText(const QString& text);
    static PackedBody fromUtf8(QByteArrayView utf8);

    // The UTF-8 size, packed or not.
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool isPacked() const { return m_stored.size() != m_size; }

    // The whole body. A plain one is handed out as it is kept, a packed one is unpacked into a new buffer.
    QByteArray utf8() const;
    QString text() const;
    // The bytes, unpacked into `into` when packed: valid while this body and `into` are unchanged.
    QByteArrayView view(QByteArray& into) const;
    // The first `count` bytes (all of them when fewer), unpacked into `into` when packed.
    QByteArrayView head(qsizetype count, QByteArray& into) const;
    bool contains(QByteArrayView needle) const;

    // Whether both keep one buffer: the same body handed on, not read again.
    bool sharesBuffer(const PackedBody& other) const
    {
        return m_stored.constData() == other.m_stored.constData() && m_size == other.m_size;
    }
    // The kept bytes, for a hash that only has to tell bodies apart within this run.
    QByteArrayView stored() const { return m_stored; }

    bool operator==(const PackedBody& other) const
    {
        return sharesBuffer(other) || (m_size == other.m_size && m_stored == other.m_stored);
    }

private:
    // This thread's own buffer for an unpacked body, for the calls above that are handed none.
    static QByteArray& scratch();

    QByteArray m_stored; // the UTF-8, or its LZ4 block when that is smaller by an eighth
    qsizetype m_size = 0; // bytes of UTF-8
};

} // namespace tollvane
