#include "window/sidebar/TagRules.h"

#include "design/AccentDarkVariant.h"
#include "design/Brand.h"
#include "vault/notes/NoteEditPlan.h"

#include <QSet>

namespace tollvane {

namespace {

QStringList loweredSanitized(const QStringList& tags)
{
    QStringList out;
    for (const QString& t : NoteEditPlan::sanitizedTags(tags))
        out.append(t.toLower());
    return out;
}

} // namespace

VaultDocs TagFilter::apply(
    const VaultDocs& docs, const QStringList& tags, const std::function<bool(const VaultDoc&)>& isReachable)
{
    const QStringList wanted = loweredSanitized(tags);
    VaultDocs out;
    for (const VaultDoc& doc : docs) {
        if (!wanted.isEmpty()) {
            QSet<QString> own;
            for (const QString& t : doc.tags)
                own.insert(t.toLower());
            if (!std::all_of(wanted.begin(), wanted.end(), [&](const QString& w) { return own.contains(w); }))
                continue;
        }
        if (!isReachable || isReachable(doc))
            out.append(doc);
    }
    return out;
}

const std::array<quint32, 8>& TagColor::palette()
{
    static const std::array<quint32, 8> colours {
        0x7CC4F2, 0xB08CFF, 0xFF5A5F, 0x3DD68C, 0xFFB84D, 0x4DD0C8, 0xFF8FB1, 0x9E9EFF};
    return colours;
}

int TagColor::index(const QString& tag)
{
    const QString key = tag.trimmed().toLower();
    if (key.isEmpty())
        return 0;
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : key.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 0x100000001b3ULL;
    }
    return int(hash % 8);
}

TagChipStyle::Rendering TagChipStyle::render(const QStringList& tags, Context context, int denseLimit)
{
    if (context == Context::full)
        return {tags, 0, std::nullopt};
    const int limit = std::max(denseLimit, 0);
    Rendering r;
    r.shown = tags.mid(0, limit);
    r.hiddenCount = std::max(int(tags.size()) - limit, 0);
    if (r.hiddenCount >= 1)
        r.overflowLabel = u'+' + QString::number(r.hiddenCount);
    return r;
}

TagBrowserNav::Change TagBrowserNav::removing(const QString& tag, const QStringList& current)
{
    const QStringList target = loweredSanitized({tag});
    QStringList kept;
    for (const QString& t : current)
        if (target.isEmpty() || t.toLower() != target.first())
            kept.append(t);
    return {NoteEditPlan::sanitizedTags(kept)};
}

TagBrowserNav::Change TagBrowserNav::adding(const QString& tag, const QStringList& current)
{
    return {NoteEditPlan::sanitizedTags(current + QStringList {tag})};
}

QColor AccentPill::fill(quint32 baseHex, ColorScheme scheme)
{
    if (scheme == ColorScheme::dark)
        return Brand::rgb(AccentDarkVariant::pastel(baseHex), 0.16);
    return Brand::rgb(baseHex);
}

QColor AccentPill::foreground(quint32 baseHex, ColorScheme scheme, const QColor& lightInk)
{
    if (scheme == ColorScheme::dark)
        return Brand::rgb(AccentDarkVariant::pastel(baseHex));
    return lightInk;
}

quint32 folderColorHex(const QString& folder)
{
    const QString key = folder.toLower();
    if (key == QLatin1String("dictations") || key == QLatin1String("notes"))
        return 0x7CC4F2;
    if (key == QLatin1String("decisions"))
        return 0xB08CFF;
    if (key == QLatin1String("meetings"))
        return 0xFF5A5F;
    if (key == QLatin1String("conversations"))
        return 0x2E86DE;
    if (key == QLatin1String("projects"))
        return 0x3DD68C;
    return 0xFFC300;
}

} // namespace tollvane
