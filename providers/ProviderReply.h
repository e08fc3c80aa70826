#pragma once
#include "platform/http/HttpRequest.h"

#include <QByteArray>
#include <QString>

namespace tollvane {

// Shared wording of provider failures.
struct ProviderReply {
    // The first 300 characters of a text.
    static QString excerpt(const QString& text);
    // A failed request's description for the result's error field.
    static QString transportError(const HttpError& error);
    // A non-200 body: UTF-8 (empty when not valid), line feeds as spaces, spaces and tabs trimmed, 300 characters.
    static QString bodyError(const QByteArray& body);
};

} // namespace tollvane
