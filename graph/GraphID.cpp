#include "graph/GraphID.h"

#include "foundation/TextChars.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

#include <algorithm>

namespace tollvane {

namespace {

// Surrogates sort above U+E000–U+FFFF in scalar order but below them in UTF-16.
char16_t scalarRank(char16_t u)
{
    if (u >= 0xD800 && u <= 0xDFFF)
        return char16_t(u + 0x2000);
    if (u >= 0xE000)
        return char16_t(u - 0x800);
    return u;
}

} // namespace

QString GraphID::normalize(const QString& text)
{
    if (QtPrivate::isAscii(QStringView(text))) {
        // ASCII is its own compatibility form and its letters and digits are the only alphanumerics in it: the
        // same walk without the Unicode tables.
        QString out(text.size(), Qt::Uninitialized);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        qsizetype size = 0;
        bool lastWasAlnum = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            const bool lower = c >= u'a' && c <= u'z', upper = c >= u'A' && c <= u'Z', digit = c >= u'0' && c <= u'9';
            if (lower || upper || digit) {
                o[size++] = upper ? char16_t(c + 32) : c;
                lastWasAlnum = true;
            } else if (lastWasAlnum || i == 0) {
                o[size++] = u'_';
                lastWasAlnum = false;
            }
        }
        qsizetype start = 0;
        while (start < size && o[start] == u'_')
            ++start;
        while (size > start && o[size - 1] == u'_')
            --size;
        out.truncate(size);
        return start == 0 ? out : out.mid(start);
    }
    const QString compat = text.normalized(QString::NormalizationForm_KC);
    QString out;
    out.reserve(compat.size());
    bool lastWasAlnum = false;
    for (qsizetype i = 0; i < compat.size(); ++i) {
        char32_t c = compat[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < compat.size() && compat[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(compat[i], compat[i + 1]);
        if (isLetterMarkOrNumber(c)) {
            out.append(compat[i]);
            if (pair)
                out.append(compat[i + 1]);
            lastWasAlnum = true;
        } else if (lastWasAlnum || i == 0) {
            out.append(QLatin1Char('_'));
            lastWasAlnum = false;
        }
        if (pair)
            ++i;
    }
    qsizetype start = 0, end = out.size();
    while (start < end && out[start] == u'_')
        ++start;
    while (end > start && out[end - 1] == u'_')
        --end;
    return out.mid(start, end - start).toLower();
}

QString GraphID::noteID(const QString& vaultRelativePath)
{
    static const QString plain = QLatin1Char('.') + QLatin1String(vaultcrypto::VaultNoteFile::plaintextExtension);
    static const QString sealed = QLatin1Char('.') + QLatin1String(vaultcrypto::VaultNoteFile::sealedExtension);
    // The ending of the path lowered, as the ending of the lowered path: an ASCII ending lowers on its own; another
    // (a character lowering to two) takes the whole path lowered.
    const auto endsWith = [&vaultRelativePath](const QString& extension) {
        const QStringView tail = QStringView(vaultRelativePath).right(extension.size());
        if (std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.unicode() < 0x80; }))
            return tail.size() == extension.size() && tail.compare(extension, Qt::CaseInsensitive) == 0;
        return vaultRelativePath.toLower().endsWith(extension);
    };
    QString path = vaultRelativePath;
    if (endsWith(plain))
        path.chop(plain.size());
    else if (endsWith(sealed))
        path.chop(sealed.size());
    return normalize(path);
}

QString GraphID::entityID(const QString& kind, const QString& name)
{
    const QString id = normalize(kind + QLatin1Char('_') + name);
    return id == normalize(kind) ? QString() : id;
}

QString GraphID::separatedEntityID(const QString& kind, const QString& name)
{
    const QString n = normalize(name);
    return n.isEmpty() ? QString() : normalize(kind) + QLatin1String("__") + n;
}

bool GraphID::scalarLess(const QString& a, const QString& b)
{
    return scalarLessView(a, b);
}

bool GraphID::scalarLessView(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return scalarRank(x) < scalarRank(y);
    }
    return a.size() < b.size();
}

} // namespace tollvane
