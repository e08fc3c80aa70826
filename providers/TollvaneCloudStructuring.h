#pragma once
#include "providers/TollvaneAPIProvider.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// Structuring of a dictated text by the cloud text service (task "structure"): the raw text, the vault's tags
// and today's date go up, the service's prompt makes the note. The answer counts only when the vault writer's
// parser finds a note in it. Pure apart from structure(), which completes once, on the thread `send` answers on.
struct TollvaneCloudStructuring {
    using Send = std::function<void(const QByteArray& body, std::function<void(TollvaneAPIProvider::Result)> done)>;

    static constexpr qsizetype maxTagBytes = 200;
    static constexpr qsizetype maxTags = 200;
    static constexpr qsizetype maxTextBytes = 64000;
    static constexpr double timeoutSeconds = 30;

    static QStringList sanitizedTags(const QStringList& tags);
    // Compact with sorted keys; empty when the text cannot be encoded.
    static QByteArray body(const QString& text, const QStringList& tags, const QString& today);
    // The service's output text unchanged when it holds a note, else none (with its log line).
    static void structure(const QString& text, const QStringList& tags, const QString& today,
        std::function<void(std::optional<QString>)> done, const Send& send = defaultSend());

    // The shared provider's token hooks, base URL and transport, with a 30-second time-out.
    static Send defaultSend();
};

} // namespace tollvane
