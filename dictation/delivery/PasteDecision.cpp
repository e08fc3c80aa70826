#include "dictation/delivery/PasteDecision.h"

#include <QHash>

namespace tollvane {

namespace {

std::optional<QString> present(const std::optional<QString>& id)
{
    return id && !id->isEmpty() ? id : std::nullopt;
}

// Class names as X11 applications set them, to the identifiers the rest of the program knows them by.
struct KnownApplication {
    const char* className;
    const char* bundleId;
};
constexpr KnownApplication kKnown[] = {
    {"Tollvane", "com.omberlyn.tollvane"},
    {"Slack", "com.tinyspeck.slackmacgap"},
    {"discord", "com.hnc.Discord"},
    {"TelegramDesktop", "ru.keepcoder.Telegram"},
    {"WhatsApp", "net.whatsapp.WhatsApp"},
    {"obsidian", "md.obsidian"},
    {"Notion", "notion.id"},
    {"Code", "com.microsoft.VSCode"},
    {"Sublime_text", "com.sublimetext.4"},
    {"jetbrains-idea", "com.jetbrains.intellij"},
    {"jetbrains-pycharm", "com.jetbrains.pycharm"},
    {"GitHub Desktop", "com.github.GitHubClient"},
    {"firefox", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"Google-chrome", "com.google.Chrome"},
    {"Microsoft-edge", "com.microsoft.edgemac"},
    {"Brave-browser", "com.brave.Browser"},
    {"Microsoft Outlook", "com.microsoft.Outlook"},
};

} // namespace

PasteTarget PasteDecision::decide(const std::optional<QString>& frontmostAtCaptureStart,
    const std::optional<QString>& frontmostAtPasteTime, const std::optional<QString>& selfBundleID,
    const std::optional<QString>& lastExternalBundleID, bool pinned)
{
    const std::optional<QString> start = present(frontmostAtCaptureStart);
    const std::optional<QString> now = present(frontmostAtPasteTime);
    const std::optional<QString> self = present(selfBundleID);
    const std::optional<QString> last = present(lastExternalBundleID);
    if (!self)
        return PasteTarget::pasteHere();
    const bool nowIsSelf = now == self;
    if (start == self) {
        if (pinned || (now && !nowIsSelf))
            return PasteTarget::pasteHere();
        if (!last || last == self)
            return PasteTarget::pasteHere();
        return PasteTarget::refocus(*last);
    }
    if (!now)
        return PasteTarget::pasteHere();
    if (!nowIsSelf) {
        // Another application than the one the capture began in never gets the text: back to the origin.
        if (start && *now != *start)
            return PasteTarget::refocus(*start);
        return PasteTarget::pasteHere();
    }
    if (start)
        return PasteTarget::refocus(*start);
    if (!last || last == self)
        return PasteTarget::noTarget();
    return PasteTarget::refocus(*last);
}

namespace {

// Whether the text before the caret ends in an opening: a bracket or an opening quote, or a straight quote that
// follows white space or another opening (after a word it closes).
bool endsInAnOpening(QStringView before)
{
    static const QString opening = QStringLiteral("([{<\u00AB\u2039\u201C\u2018\u201E\u201A\u00BF\u00A1");
    if (before.isEmpty())
        return false;
    const QChar last = before.back();
    if (opening.contains(last))
        return true;
    if (last != QLatin1Char('"') && last != QLatin1Char('\''))
        return false;
    const QStringView rest = before.chopped(1);
    return rest.isEmpty() || rest.back().isSpace() || endsInAnOpening(rest);
}

} // namespace

bool DictationSpacing::needsLeadingSpace(const QString& lineText, int cursor)
{
    if (cursor <= 0 || cursor > lineText.size())
        return false;
    const QStringView before = QStringView(lineText).left(cursor);
    return !before.back().isSpace() && !endsInAnOpening(before);
}

QString DictationSpacing::afterOwnPaste(const QString& previous, const QString& next)
{
    if (previous.isEmpty() || next.isEmpty() || previous.back().isSpace() || next.front().isSpace()
        || endsInAnOpening(previous))
        return next;
    static const QString closing = QStringLiteral(".,;:!?)]}\u2019\u201D");
    if (closing.contains(next.front()))
        return next;
    return QLatin1Char(' ') + next;
}

bool PasteFocus::isExternalTarget(const std::optional<QString>& bundleID, const std::optional<QString>& selfBundleID)
{
    if (!bundleID || bundleID->isEmpty())
        return false;
    if (!selfBundleID)
        return true;
    return *bundleID != *selfBundleID;
}

QString ApplicationIdentity::bundleId(const QString& className)
{
    static const QHash<QString, QString> known = [] {
        QHash<QString, QString> table;
        for (const KnownApplication& application : kKnown)
            table.insert(
                QString::fromLatin1(application.className).toLower(), QString::fromLatin1(application.bundleId));
        return table;
    }();
    return known.value(className.toLower(), className);
}

QStringList ApplicationIdentity::classNamesFor(const QString& bundleId)
{
    QStringList names;
    for (const KnownApplication& application : kKnown) {
        if (bundleId == QLatin1String(application.bundleId))
            names << QString::fromLatin1(application.className);
    }
    if (!names.contains(bundleId))
        names << bundleId;
    return names;
}

const QString& ApplicationIdentity::selfBundleId()
{
    static const QString id = QStringLiteral("com.omberlyn.tollvane");
    return id;
}

const QStringList& WebKitFamily::serviceBundleIds()
{
    static const QStringList ids {QStringLiteral("com.apple.WebKit.GPU"), QStringLiteral("com.apple.WebKit.Networking"),
        QStringLiteral("com.apple.WebKit.WebContent")};
    return ids;
}

namespace {
bool isSafariItself(const QString& lower)
{
    return lower == QLatin1String("com.apple.safari") || lower.startsWith(QLatin1String("com.apple.safari."));
}
} // namespace

bool WebKitFamily::isSafariProcess(const std::optional<QString>& bundleID)
{
    if (!bundleID || bundleID->isEmpty())
        return false;
    const QString lower = bundleID->toLower();
    for (const QString& service : serviceBundleIds()) {
        const QString prefix = service.toLower();
        if (lower == prefix || lower.startsWith(prefix + QLatin1Char('.')))
            return true;
    }
    return isSafariItself(lower);
}

bool WebKitFamily::hasSafariAnchor(const QStringList& bundleIDs)
{
    for (const QString& id : bundleIDs) {
        if (!id.isEmpty() && isSafariItself(id.toLower()))
            return true;
    }
    return false;
}

} // namespace tollvane
