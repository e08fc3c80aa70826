#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>

namespace tollvane {

// ASCII-lowered byte copies of a note's title, tags and file stem, so the command palette can test thousands of
// notes per keystroke with a plain memory search. A part that is not pure ASCII has no bytes, and then `all` is
// empty; the 0x00 separators keep a query from matching across two parts. The parts share one buffer: a note is
// copied into several indexes, and three buffers of its own each took more than their bytes.
struct PaletteFold {
    PaletteFold() = default;
    // `tags` already joined with one space.
    PaletteFold(const QString& title, const QString& tags, const QString& filename);

    std::optional<QByteArrayView> title() const { return part(0); }
    std::optional<QByteArrayView> tags() const { return part(1); }
    std::optional<QByteArrayView> filename() const { return part(2); }
    bool isAllASCII() const { return m_lengths[0] >= 0 && m_lengths[1] >= 0 && m_lengths[2] >= 0; }
    // Title, tags and file name with 0x00 between, when all three are ASCII; else empty.
    const QByteArray& all() const;

    // Two copies of one fold share their buffer: told at once, without reading it (the notes of two publishes are
    // compared note by note, and the bytes of each lie apart in memory).
    bool operator==(const PaletteFold& other) const
    {
        return m_lengths == other.m_lengths
            && ((m_parts.constData() == other.m_parts.constData() && m_parts.size() == other.m_parts.size())
                || m_parts == other.m_parts);
    }

    // The string's bytes with A-Z lowered; none when it holds anything outside ASCII.
    static std::optional<QByteArray> asciiLowered(const QString& text);
    // The same for UTF-8 bytes, which are ASCII exactly when every byte is below 0x80.
    static std::optional<QByteArray> asciiLowered(QByteArrayView utf8);
    // Whether `needle` occurs as one run in `haystack`; false for an empty needle.
    static bool contains(QByteArrayView haystack, QByteArrayView needle);

private:
    std::optional<QByteArrayView> part(int i) const;

    QByteArray m_parts; // the ASCII parts in order, 0x00 between two of them
    std::array<qint32, 3> m_lengths {-1, -1, -1}; // -1 for a part that is not ASCII
};

} // namespace tollvane
