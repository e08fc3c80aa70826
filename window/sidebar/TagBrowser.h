#pragma once
#include "vault/VaultDoc.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tollvane {

// What the tag browser page lists: the reachable notes carrying every browsed tag, and up to twelve other tags
// found on them (first met first), to narrow by.
struct TagBrowserResults {
    static constexpr int narrowingLimit = 12;
    VaultDocs results;
    QStringList narrowing;

    // `fileExists` lets a note deleted since the last scan drop out; raw dictations never show.
    static TagBrowserResults compute(const VaultDocs& docs, const QStringList& browsingTags,
        const std::function<bool(const QString& path)>& fileExists);
    static bool isReachable(const VaultDoc& doc, const std::function<bool(const QString& path)>& fileExists);
    // "<docsGeneration>|<tags joined by ','>": one computation of the results.
    static QString key(qint64 docsGeneration, const QStringList& browsingTags);
};

} // namespace tollvane
