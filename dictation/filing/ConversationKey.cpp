#include "dictation/filing/ConversationKey.h"

namespace tollvane {

const QSet<QString>& ConversationKey::ownBundleIds()
{
    static const QSet<QString> ids {QStringLiteral("com.omberlyn.tollvane"), QStringLiteral("com.omberlyn.marrowbeck"),
        QStringLiteral("com.omberlyn.qibbet")};
    return ids;
}

std::optional<QString> ConversationKey::appKey(const QString& bundleId)
{
    // The desktop's window class ("Slack") names the same application as the Mac's bundle identifier.
    if (bundleId == QLatin1String("com.tinyspeck.slackmacgap") || bundleId == QLatin1String("Slack"))
        return QStringLiteral("slack");
    if (bundleId == QLatin1String("com.apple.MobileSMS"))
        return QStringLiteral("messages");
    return std::nullopt;
}

QString ConversationKey::slug(const QString& text)
{
    QString out;
    bool pendingHyphen = false;
    for (QChar c : text.toLower()) {
        if (c.isLetterOrNumber()) {
            if (pendingHyphen && !out.isEmpty())
                out += u'-';
            pendingHyphen = false;
            out += c;
        } else {
            pendingHyphen = true;
        }
    }
    return out;
}

std::optional<QString> ConversationKey::parseSlack(const std::optional<QString>& windowTitle)
{
    if (!windowTitle)
        return std::nullopt;
    QString title = windowTitle->trimmed();
    if (title.isEmpty() || title == QLatin1String("Slack"))
        return std::nullopt;
    if (const qsizetype at = title.indexOf(QLatin1String(" - Slack")); at >= 0)
        title = title.left(at);
    if (const qsizetype at = title.indexOf(QLatin1String(" (")); at >= 0)
        title = title.left(at);
    else if (const qsizetype dash = title.indexOf(QLatin1String(" - ")); dash >= 0)
        title = title.left(dash);
    qsizetype start = 0, end = title.size();
    while (start < end && (title[start].isSpace() || title[start] == u'#'))
        ++start;
    while (end > start && (title[end - 1].isSpace() || title[end - 1] == u'#'))
        --end;
    const QString s = slug(title.mid(start, end - start));
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

ConversationKey::Messages ConversationKey::parseMessages(const std::optional<QString>& windowTitle)
{
    if (!windowTitle)
        return {};
    const QString title = windowTitle->trimmed();
    if (title.isEmpty() || title == QLatin1String("Messages"))
        return {};
    Messages out;
    for (const QString& part : title.split(u',')) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out.people << name;
    }
    const QString s = slug(title);
    if (!s.isEmpty())
        out.thread = s;
    return out;
}

QString ConversationStore::path(const QString& app, const std::optional<QString>& thread) const
{
    const QString name = thread ? *thread + QStringLiteral(".md") : u'_' + app + QStringLiteral(".md");
    return dir + u'/' + app + u'/' + name;
}

} // namespace tollvane
