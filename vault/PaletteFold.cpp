#include "vault/PaletteFold.h"

#include <algorithm>
#include <cstring>

namespace tollvane {

std::optional<QByteArray> PaletteFold::asciiLowered(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    const QChar* src = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = src[i].unicode();
        if (c >= 0x80)
            return std::nullopt;
        dst[i] = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
    }
    return out;
}

std::optional<QByteArray> PaletteFold::asciiLowered(QByteArrayView utf8)
{
    QByteArray out(utf8.size(), Qt::Uninitialized);
    char* dst = out.data();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = uchar(utf8[i]);
        if (c >= 0x80)
            return std::nullopt;
        dst[i] = char(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    }
    return out;
}

bool PaletteFold::contains(QByteArrayView haystack, QByteArrayView needle)
{
    if (needle.isEmpty() || needle.size() > haystack.size())
        return false;
    // Haystacks are a few dozen bytes: find the first byte, then compare the rest.
    const char* h = haystack.constData();
    const char* last = h + (haystack.size() - needle.size());
    const char first = needle.front();
    const size_t rest = size_t(needle.size() - 1);
    for (const char* p = h; p <= last; ++p) {
        p = static_cast<const char*>(::memchr(p, first, size_t(last - p) + 1));
        if (!p)
            return false;
        if (std::memcmp(p + 1, needle.constData() + 1, rest) == 0)
            return true;
    }
    return false;
}

PaletteFold::PaletteFold(const QString& title, const QString& tags, const QString& filename)
{
    const QString* parts[] = {&title, &tags, &filename};
    m_parts.reserve(title.size() + tags.size() + filename.size() + 2);
    for (int i = 0; i < 3; ++i) {
        const std::optional<QByteArray> lowered = asciiLowered(*parts[i]);
        if (!lowered)
            continue;
        if (std::any_of(m_lengths.begin(), m_lengths.begin() + i, [](qint32 n) { return n >= 0; }))
            m_parts.append('\0');
        m_parts.append(*lowered);
        m_lengths[size_t(i)] = qint32(lowered->size());
    }
    m_parts.squeeze();
}

std::optional<QByteArrayView> PaletteFold::part(int i) const
{
    if (m_lengths[size_t(i)] < 0)
        return std::nullopt;
    qsizetype at = 0;
    for (int j = 0; j < i; ++j) {
        if (m_lengths[size_t(j)] >= 0)
            at += m_lengths[size_t(j)] + 1;
    }
    return QByteArrayView(m_parts).sliced(at, m_lengths[size_t(i)]);
}

const QByteArray& PaletteFold::all() const
{
    static const QByteArray none;
    return isAllASCII() ? m_parts : none;
}

} // namespace tollvane
