#pragma once
#include "packages/TollvaneAPIClient/TollvaneAPIClient.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpRequest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace tollvane {

// Shared wording of provider failures.
struct ProviderReply {
    // The first 300 characters of a text.
    static QString excerpt(const QString& text);
    // A failed request's description for the result's error field.
    static QString transportError(const HttpError& error);
    // A non-200 body: UTF-8 (empty when not valid), line feeds as spaces, spaces and tabs trimmed, 300 characters.
    static QString bodyError(const QByteArray& body);

    // The most any provider reply may hold: beyond it the request stops and fails with tooLargeMessage().
    static constexpr qint64 maxReplyBytes = apiclient::maxReplyBytes;
    static QString tooLargeMessage();
    // HttpClient::send with the body capped at maxReplyBytes, read as it arrives so memory stays bounded.
    static void send(HttpClient& http, HttpRequest request, HttpClient::Completion done);

    // An address from the preferences carries a key or a token, so it is taken only where that stays safe, by the
    // cloud API's rules for its overrides: https to the default's own host, or a loopback address (a local proxy or
    // test server) over http or https; never with user info. Anything else is the default.
    static QUrl safeOverride(const std::optional<QString>& text, const QUrl& fallback);

    // A POST of a JSON body with the request's time-out.
    static HttpRequest jsonPost(const QUrl& url, double timeout, QByteArray body);

    // One chat answer read the way both chat providers read it: a transport failure gives status 0 and its
    // description; 200 gives the extracted text or "empty response"; any other status the body excerpt.
    struct Chat {
        std::optional<QString> text;
        int status = 0;
        std::optional<QString> error;
        std::optional<QByteArray> body; // absent without an HTTP answer
    };
    static Chat readChat(
        const HttpOutcome& outcome, const std::function<std::optional<QString>(const QByteArray&)>& extract);
};

} // namespace tollvane
