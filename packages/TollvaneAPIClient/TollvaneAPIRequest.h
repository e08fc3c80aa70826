#pragma once
#include "packages/TollvaneAPIClient/TollvaneAPIDecision.h"
#include "platform/http/HttpRequest.h"

#include <QStringList>
#include <QUrl>
#include <optional>

namespace apiclient {

// The wire format of the processing endpoint: its URL, the request, and the dictation cleanup body.
struct TollvaneAPIRequest {
    static constexpr double requestTimeout = 15;
    static constexpr qsizetype maxTextBytes = 16000;
    static constexpr qsizetype maxGlossaryItems = 100;
    static constexpr qsizetype maxGlossaryItemBytes = 200;

    static std::optional<QUrl> endpoint(const QString& baseURL);
    static tollvane::HttpRequest make(
        const QUrl& url, const QString& token, const QByteArray& body, const QString& clientHeader, double timeout);
    // Empty when the body cannot be encoded; the client never sends an empty body.
    static QByteArray body(const QString& text, const QStringList& glossary);
    static QStringList sanitizedGlossary(const QStringList& glossary);
    static std::optional<TollvaneAPIFailure> preflightFailure(const QString& text);
    static QString clientHeader(const QString& platform, const QString& shortVersion);
    // The platform this build runs on, as the cloud's client names carry it.
    static constexpr const char* clientPlatform = "linux";
};

// Reading a reply: its output, its error code, and the error code as results keep it.
struct TollvaneAPIResponse {
    static constexpr qsizetype maxErrorCodeLength = 40;
    static const QString unrecognizedErrorCode;

    static std::optional<QString> output(const QByteArray& body);
    static std::optional<QString> errorCode(const QByteArray& body);
    static std::optional<QString> sanitizedErrorCode(const std::optional<QString>& code);
};

// A cleaned text may not grow implausibly against the raw text.
struct TollvaneAPIOutputGuard {
    static constexpr double maxGrowthRatio = 1.5;
    static constexpr qsizetype absoluteSlackWords = 3;

    static std::optional<QString> accept(const QString& candidate, const QString& raw);
};

} // namespace apiclient
