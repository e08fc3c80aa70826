#include "editor/inline/EmojiCatalog.h"

#include <QFile>
#include <QStringDecoder>

namespace tollvane {

QString EmojiCatalog::defaultPath()
{
    return QStringLiteral("/usr/share/unicode/emoji/emoji-test.txt");
}

QList<EmojiCatalog::Entry> EmojiCatalog::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return {};
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return parse(text);
}

QList<EmojiCatalog::Entry> EmojiCatalog::parse(QStringView text)
{
    // "1F600 ; fully-qualified # 😀 E1.0 grinning face", under "# group: Smileys & Emotion".
    QList<Entry> out;
    QString group;
    for (QStringView line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"# group:")) {
            group = line.sliced(8).trimmed().toString();
            continue;
        }
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype semi = line.indexOf(u';');
        const qsizetype hash = line.indexOf(u'#');
        if (semi < 0 || hash < semi || line.sliced(semi + 1, hash - semi - 1).trimmed() != u"fully-qualified")
            continue;
        if (group == u"Component")
            continue;
        // The code points give the emoji; the comment gives its version and name.
        QString emoji;
        bool ok = true;
        for (QStringView cp : line.first(semi).trimmed().split(u' ', Qt::SkipEmptyParts)) {
            const uint value = cp.toUInt(&ok, 16);
            if (!ok || value > 0x10FFFF)
                break;
            emoji += QString::fromUcs4(reinterpret_cast<const char32_t*>(&value), 1);
        }
        if (!ok || emoji.isEmpty())
            continue;
        const QStringView comment = line.sliced(hash + 1).trimmed();
        const qsizetype version = comment.indexOf(u" E");
        if (version < 0)
            continue;
        const qsizetype nameAt = comment.indexOf(u' ', version + 2);
        if (nameAt < 0)
            continue;
        const QString name = comment.sliced(nameAt + 1).trimmed().toString();
        if (name.contains(u"skin tone"))
            continue;
        out.push_back({emoji, name, group});
    }
    return out;
}

QList<EmojiCatalog::Entry> EmojiCatalog::filtered(const QList<Entry>& entries, QStringView query)
{
    const QStringView q = query.trimmed();
    if (q.isEmpty())
        return entries;
    const auto words = q.split(u' ', Qt::SkipEmptyParts);
    QList<Entry> out;
    for (const Entry& e : entries) {
        bool all = true;
        for (QStringView w : words)
            if (!e.name.contains(w, Qt::CaseInsensitive)) {
                all = false;
                break;
            }
        if (all || e.emoji == q)
            out.push_back(e);
    }
    return out;
}

const QList<EmojiCatalog::Entry>& EmojiCatalog::shared()
{
    static const QList<Entry> entries = read(defaultPath());
    return entries;
}

} // namespace tollvane
