#pragma once
// The input of the Markdown fuzz entries: bytes read as note text, with control characters standing for pieces of
// the dialect.
#include <QString>
#include <cstddef>
#include <cstdint>

namespace tollvane::fuzz {

namespace {

// Control characters other than the white space ones (tab to carriage return) stand for pieces of the
// dialect, so that inputs from a generic generator (or libFuzzer's mutations) reach the multi-line
// constructs as well: tables, toggles, metadata comments, fences.
const char16_t* const kPieces[] = {u"# ", u"## ", u"### ", u"- [ ] ", u"- [x] ", u"- [-] ", u"> ", u"> [!note]- ",
    u"```python\n", u"```\n", u"**", u"~~", u"==", u"[[", u"]]", u"[a](b)", u"![[p.png]]", u"| a | b |\n|---|:-:|\n",
    u"<details>\n<summary><h2>T</h2></summary>\n", u"</details>\n", u"<!-- toc -->\n",
    u"<!-- tollvane:table {\"columnWidths\":[0.5,0.2],\"rowHeights\":[40]} -->\n", u"1. ", u"12) ", u"* ", u"`",
    u"---\n"};
// One piece for each of 0x00 to 0x08 and 0x0E to 0x1F.
static_assert(sizeof kPieces / sizeof *kPieces == 9 + 18);

inline QString expandPieces(const QString& raw)
{
    QString text;
    text.reserve(raw.size());
    for (QChar c : raw) {
        const char16_t u = c.unicode();
        if (u < 0x09)
            text += QStringView(kPieces[u]);
        else if (u >= 0x0E && u < 0x20)
            text += QStringView(kPieces[u - 0x0E + 9]);
        else
            text += c;
    }
    return text;
}

// The first byte picks how the rest reads: UTF-8, or raw UTF-16 units (lone surrogates included).
inline QString decode(const uint8_t* data, size_t size)
{
    if (size == 0)
        return QString();
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode & 1) {
        QString text;
        for (size_t i = 0; i + 1 < size; i += 2)
            text += QChar(char16_t(data[i] | (data[i + 1] << 8)));
        return expandPieces(text);
    }
    return expandPieces(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
}

} // namespace

} // namespace tollvane::fuzz
