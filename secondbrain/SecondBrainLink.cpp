#include "secondbrain/SecondBrainLink.h"

#include "foundation/TextChars.h"

#include "cleanup/claude/ClaudeTaskContext.h"
#include "platform/http/HttpClient.h"
#include "providers/OpenRouterProvider.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <condition_variable>
#include <mutex>

namespace tollvane {

namespace {

struct SplitCapture {
    QStringList header;
    QString body;
};

std::optional<SplitCapture> splitFrontmatter(const QString& contents)
{
    if (!contents.startsWith(QLatin1String("---\n")))
        return std::nullopt;
    const QStringList lines = contents.mid(4).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i] == QLatin1String("---"))
            return SplitCapture {lines.mid(0, i), lines.mid(i + 1).join(QLatin1Char('\n'))};
    return std::nullopt;
}

QString filed(const QString& contents, const QString& status, const QString& extraHeader, const QString& newBody)
{
    const auto split = splitFrontmatter(contents);
    if (!split)
        return contents;
    QStringList header;
    for (const QString& line : split->header)
        header << (line.startsWith(QLatin1String("link_status:")) ? QStringLiteral("link_status: ") + status : line);
    header << extraHeader;
    return QStringLiteral("---\n") + header.join(QLatin1Char('\n')) + QStringLiteral("\n---\n\n") + newBody;
}

QString bodyOf(const QString& contents)
{
    const auto split = splitFrontmatter(contents);
    return split ? split->body.trimmed() : QString();
}

QString decodeEntities(QString text)
{
    static const std::pair<const char*, const char*> table[] = {{"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"},
        {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}};
    for (const auto& [entity, plain] : table)
        text.replace(QLatin1String(entity), QLatin1String(plain));
    return text;
}

QString collapseWhitespace(QString text)
{
    static const QRegularExpression runs(QStringLiteral("[ \\t]+"));
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    text.replace(runs, QStringLiteral(" "));
    QStringList kept;
    for (const QString& line : text.split(breaks)) {
        const QString trimmed = trimSpacesAndTabs(line);
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    return kept.join(QLatin1Char('\n'));
}

bool isWebScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https");
}

} // namespace

std::optional<QHash<QString, QString>> SecondBrainLinkFiling::frontmatterFields(const QString& contents)
{
    const auto split = splitFrontmatter(contents);
    if (!split)
        return std::nullopt;
    QHash<QString, QString> fields;
    for (const QString& line : split->header) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = trimSpacesAndTabs(line.left(colon));
        if (!key.isEmpty())
            fields.insert(key, trimSpacesAndTabs(line.mid(colon + 1)));
    }
    return fields;
}

bool SecondBrainLinkFiling::isPendingLink(const QString& contents)
{
    const auto fields = frontmatterFields(contents);
    return fields && !fields->value(QStringLiteral("origin_url")).isEmpty()
        && fields->value(QStringLiteral("link_status")) == QLatin1String("pending");
}

QString SecondBrainLinkFiling::applyFetched(const QString& contents, const std::optional<QString>& title,
    const QString& extractedText, const QDateTime& fetchedAt)
{
    QString body = bodyOf(contents) + QStringLiteral("\n\n");
    if (title)
        body += QStringLiteral("## ") + *title + QStringLiteral("\n\n");
    body += extractedText.trimmed();
    return filed(contents, QStringLiteral("fetched"),
        QStringLiteral("fetched_at: ") + fetchedAt.toUTC().toString(Qt::ISODate), body);
}

QString SecondBrainLinkFiling::applyFailed(const QString& contents, const QString& reason)
{
    return filed(contents, QStringLiteral("failed"), QStringLiteral("fetch_failed_reason: ") + reason,
        bodyOf(contents) + QStringLiteral("\n\n[Tollvane could not fetch this link: ") + reason + QLatin1Char(']'));
}

HttpRequest SecondBrainLinkFetch::request(const QUrl& url)
{
    HttpRequest request;
    request.url = url;
    request.timeout = timeoutSeconds;
    request.resourceTimeout = timeoutSeconds;
    request.followRedirects = true;
    request.setHeader("User-Agent", "Tollvane/1.0 (+" + OpenRouterProvider::referer + "; second-brain link fetch)");
    return request;
}

SecondBrainLinkFetch::Outcome SecondBrainLinkFetch::classify(const Transported& t)
{
    if (t.error)
        return {std::nullopt, 0, QStringLiteral("network_error")};
    if (t.response.status == 0)
        return {std::nullopt, 0, QStringLiteral("no_response")};
    if (!t.response.url.isValid() || !isWebScheme(t.response.url.scheme()))
        return {std::nullopt, 0, QStringLiteral("redirected_off_scheme")};
    if (t.response.status < 200 || t.response.status > 299)
        return {std::nullopt, 0, QStringLiteral("http_") + QString::number(t.response.status)};
    if (t.overLimit || t.body.size() > bodyLimit)
        return {std::nullopt, 0, QStringLiteral("too_large")};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString html = utf8.decode(t.body);
    if (utf8.hasError())
        html = QString::fromLatin1(t.body);
    return {html, t.body.size(), {}};
}

SecondBrainLinkFetch::Outcome SecondBrainLinkFetch::fetch(const QString& urlString, const Perform& perform)
{
    const QUrl url(urlString.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !isWebScheme(url.scheme()) || url.host().isEmpty())
        return {std::nullopt, 0, QStringLiteral("unsupported_scheme")};
    const HttpRequest req = request(url);
    return classify(perform ? perform(req) : performShared(req));
}

SecondBrainLinkFetch::Transported SecondBrainLinkFetch::performShared(
    const HttpRequest& request, const std::shared_ptr<CancelSource>& stop)
{
    struct Box {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        bool cancelWanted = false;
        std::shared_ptr<HttpStream> stream;
        Transported result;
    };
    auto box = std::make_shared<Box>();
    const auto cutOff = [box](std::unique_lock<std::mutex>& held) {
        box->result.overLimit = true;
        box->result.body.clear();
        if (box->stream) {
            auto stream = box->stream;
            held.unlock();
            stream->cancel();
            held.lock();
        } else {
            box->cancelWanted = true;
        }
    };
    HttpClient::StreamHandlers handlers;
    handlers.onResponse = [box, cutOff](const HttpResponse& response) {
        std::unique_lock held(box->lock);
        box->result.response = response;
        if (const auto length = response.header("Content-Length"); length && length->trimmed().toLongLong() > bodyLimit)
            cutOff(held);
    };
    handlers.onData = [box, cutOff](const QByteArray& piece) {
        std::unique_lock held(box->lock);
        if (box->result.overLimit)
            return;
        box->result.body += piece;
        if (box->result.body.size() > bodyLimit)
            cutOff(held);
    };
    handlers.onFinished = [box](const std::optional<HttpError>& error) {
        {
            std::lock_guard held(box->lock);
            if (error && !box->result.overLimit)
                box->result.error = error;
            box->done = true;
        }
        box->changed.notify_all();
    };
    auto stream = HttpClient::shared().stream(request, std::move(handlers));
    {
        std::unique_lock held(box->lock);
        box->stream = stream;
        if (box->cancelWanted) {
            held.unlock();
            stream->cancel();
        }
    }
    // A run that is stopped (the application quits) ends the fetch and the wait.
    CancelSubscription subscription(stop, [stream, box] {
        stream->cancel();
        {
            std::lock_guard held(box->lock);
            if (!box->done)
                box->result.error = HttpError::urlLoading(UrlError::cancelled, QStringLiteral("stopped"));
            box->done = true;
        }
        box->changed.notify_all();
    });
    std::unique_lock held(box->lock);
    box->changed.wait(held, [&] { return box->done; });
    return box->result;
}

SecondBrainLinkExtractor::Extraction SecondBrainLinkExtractor::extract(const QString& html)
{
    const auto options = QRegularExpression::CaseInsensitiveOption;
    Extraction extraction;
    static const QRegularExpression titlePattern(QStringLiteral("<title[^>]*>([\\s\\S]*?)</title>"), options);
    if (const auto match = titlePattern.match(html); match.hasMatch()) {
        const QString title = collapseWhitespace(decodeEntities(match.captured(1)));
        if (!title.isEmpty())
            extraction.title = title;
    }
    QString text = html;
    for (const char* tag : {"script", "style", "nav", "header", "footer", "noscript"}) {
        const QString name = QString::fromLatin1(tag);
        text.replace(QRegularExpression(
                         QStringLiteral("<") + name + QStringLiteral("[^>]*>[\\s\\S]*?</") + name + QLatin1Char('>'), options),
            QStringLiteral(" "));
    }
    static const QRegularExpression comment(QStringLiteral("<!--[\\s\\S]*?-->"), options);
    static const QRegularExpression anyTag(QStringLiteral("<[^>]+>"), options);
    text.replace(comment, QStringLiteral(" "));
    text.replace(anyTag, QStringLiteral("\n"));
    extraction.text = collapseWhitespace(decodeEntities(text));
    return extraction;
}

QString SecondBrainLinkFetchLog::fetched(const QString& relativePath, qint64 byteCount)
{
    return QStringLiteral("second-brain: ") + relativePath + QStringLiteral(" link fetched ok (")
        + QString::number(byteCount) + QStringLiteral(" bytes)");
}

} // namespace tollvane
