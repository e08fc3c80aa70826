#include "providers/TollvaneCloudStructuring.h"

#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "packages/TollvaneAPIClient/Utf8Text.h"
#include "services/ShellLog.h"
#include "vault/VaultNote.h"
#include "vault/notes/VaultWriter.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tollvane {

namespace {

QString kind()
{
    const QString structure = QStringLiteral("structure");
    return TollvaneAPIProvider::requestKinds().contains(structure) ? structure : QStringLiteral("unknown");
}

} // namespace

QStringList TollvaneCloudStructuring::sanitizedTags(const QStringList& tags)
{
    QStringList kept;
    for (const QString& tag : tags) {
        const QString trimmed = tag.trimmed();
        if (trimmed.isEmpty() || apiclient::Utf8Text::length(trimmed) > maxTagBytes)
            continue;
        kept << trimmed;
        if (kept.size() == maxTags)
            break;
    }
    return kept;
}

QByteArray TollvaneCloudStructuring::body(const QString& text, const QStringList& tags, const QString& today)
{
    QJsonObject object {{QStringLiteral("task"), QStringLiteral("structure")}, {QStringLiteral("text"), text},
        {QStringLiteral("today"), today}};
    const QStringList kept = sanitizedTags(tags);
    if (!kept.isEmpty())
        object.insert(QStringLiteral("tags"), QJsonArray::fromStringList(kept));
    return apiclient::CanonicalJson::encode(object).value_or(QByteArray());
}

void TollvaneCloudStructuring::structure(const QString& text, const QStringList& tags, const QString& today,
    std::function<void(std::optional<QString>)> done, const Send& send)
{
    const auto notSent = [&](const char* reason) {
        ShellLog::write(QStringLiteral("[tollvane.not_sent kind=") + kind() + QStringLiteral(" reason=")
            + QLatin1String(reason) + u']');
        done(std::nullopt);
    };
    if (text.trimmed().isEmpty())
        return notSent("empty_input");
    if (apiclient::Utf8Text::length(text) > maxTextBytes)
        return notSent("input_too_large");
    send(body(text, tags, today), [done = std::move(done)](TollvaneAPIProvider::Result result) {
        if (!result.text) {
            done(std::nullopt);
            return;
        }
        if (!VaultWriter::parseNoteJSON(*result.text, QString(), VaultWriter::dictationFolders())) {
            ShellLog::write(QStringLiteral("[tollvane.output_unusable kind=") + kind() + u']');
            done(std::nullopt);
            return;
        }
        done(result.text);
    });
}

TollvaneCloudStructuring::Send TollvaneCloudStructuring::defaultSend()
{
    return [](const QByteArray& body, std::function<void(TollvaneAPIProvider::Result)> done) {
        TollvaneAPIProvider::shared().process(body, timeoutSeconds, std::move(done));
    };
}

} // namespace tollvane
