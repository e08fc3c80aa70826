#pragma once
#include "platform/http/HttpRequest.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class CancelSource;

// A capture that stands for a web page: frontmatter with "origin_url" and "link_status: pending".
struct SecondBrainLinkFiling {
    static std::optional<QHash<QString, QString>> frontmatterFields(const QString& contents);
    static bool isPendingLink(const QString& contents);
    static QString applyFetched(const QString& contents, const std::optional<QString>& title,
        const QString& extractedText, const QDateTime& fetchedAt);
    static QString applyFailed(const QString& contents, const QString& reason);
};

// The page fetch: http and https only, 15 s, redirects kept to http and https, at most 2 MiB of body.
struct SecondBrainLinkFetch {
    static constexpr qint64 bodyLimit = 2097152;
    static constexpr double timeoutSeconds = 15;

    struct Outcome {
        std::optional<QString> html; // fetched
        qint64 byteCount = 0;
        QString reason; // failed
        bool fetched() const { return html.has_value(); }
    };

    // What the transport brings back: the response and its body, or the transport's error. `overLimit` says the
    // body was cut off past the limit (a Content-Length past it stops the read before any body).
    struct Transported {
        std::optional<HttpError> error;
        HttpResponse response;
        QByteArray body;
        bool overLimit = false;
    };
    // Blocks the calling thread until the transfer ends; never call it on the thread that owns the HTTP client.
    using Perform = std::function<Transported(const HttpRequest&)>;

    static HttpRequest request(const QUrl& url);
    static Outcome classify(const Transported& transported);
    static Outcome fetch(const QString& urlString, const Perform& perform = {});
    // The shared HTTP client, read piece by piece so a huge body never sits in memory whole.
    static Transported performShared(const HttpRequest& request, const std::shared_ptr<CancelSource>& stop = {});
};

struct SecondBrainLinkExtractor {
    struct Extraction {
        std::optional<QString> title;
        QString text;
    };
    static Extraction extract(const QString& html);
};

struct SecondBrainLinkFetchLog {
    static QString fetched(const QString& relativePath, qint64 byteCount);
};

} // namespace tollvane
