#include "platform/updates/UpdateFeed.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVersionNumber>
#include <QXmlStreamReader>

namespace tollvane {

UpdateFeed::UpdateFeed(QUrl address, QString currentVersion, QObject* parent)
    : QObject(parent)
    , m_address(std::move(address))
    , m_currentVersion(std::move(currentVersion))
    , m_network(new QNetworkAccessManager(this))
{
}

UpdateFeed::Parsed UpdateFeed::parse(const QByteArray& document)
{
    QXmlStreamReader xml(document);
    std::optional<Item> newest;
    QVersionNumber newestVersion;
    bool sawRss = false;
    Item current;
    QVersionNumber currentVersion;
    bool inItem = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("rss"))
                sawRss = true;
            else if (name == QLatin1String("item")) {
                inItem = true;
                current = {};
                currentVersion = {};
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attributes = xml.attributes();
                // Attributes may sit in a namespace of the feed's choosing: match by local name.
                for (const auto& attribute : attributes) {
                    if (attribute.name() == QLatin1String("version"))
                        currentVersion = QVersionNumber::fromString(attribute.value().toString());
                    else if (attribute.name() == QLatin1String("shortVersionString"))
                        current.version = attribute.value().toString();
                    else if (attribute.name() == QLatin1String("url"))
                        current.link = QUrl(attribute.value().toString());
                }
            } else if (inItem && name == QLatin1String("link") && current.link.isEmpty()) {
                current.link = QUrl(xml.readElementText().trimmed());
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item")) {
            inItem = false;
            if (currentVersion.isNull())
                continue;
            if (current.version.isEmpty())
                current.version = currentVersion.toString();
            if (!newest || QVersionNumber::compare(currentVersion, newestVersion) > 0) {
                newest = current;
                newestVersion = currentVersion;
            }
        }
    }
    if (xml.hasError())
        return {std::nullopt, xml.errorString(), {}};
    if (!sawRss)
        return {std::nullopt, QStringLiteral("not an update feed"), {}};
    return {newest, {}, newest ? newestVersion.toString() : QString()};
}

void UpdateFeed::check()
{
    if (m_checking)
        return;
    m_checking = true;
    QNetworkRequest request(m_address);
    request.setTransferTimeout(30000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        m_checking = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            emit failed(errorFeedUnreachable,
                reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                         : QStringLiteral("the feed answered HTTP %1").arg(status));
        } else {
            const Parsed parsed = parse(reply->readAll());
            if (!parsed.error.isEmpty())
                emit failed(errorFeedUnreadable, parsed.error);
            else if (parsed.newest
                && QVersionNumber::compare(QVersionNumber::fromString(parsed.newestVersionNumber),
                       QVersionNumber::fromString(m_currentVersion))
                    > 0)
                emit found(*parsed.newest);
            else
                emit notFound();
        }
        emit finished();
    });
}

} // namespace tollvane
