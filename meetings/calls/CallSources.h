#pragma once
#include "dictation/bar/CallSource.h"

#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

using CallSourceSet = QSet<CallSource>;

// What call detection knows of a source beside the bar's names: its slug back to the source, the detection
// switch that governs it, and the order of preference when one of several must be chosen (by slug).
struct CallSources {
    static std::optional<CallSource> fromSlug(const QString& slug);
    // The detection switch of the source ("detectZoom" for Zoom and its web client alike).
    static bool enabled(CallSource source);
    // The first of `running` by slug, leaving `except` out; none for an empty set.
    static std::optional<CallSource> pick(const CallSourceSet& running, std::optional<CallSource> except = {});
    // The slugs sorted and joined with ", ".
    static QString slugList(const CallSourceSet& sources);
    // "huddle-detect: source <slug> via app bundle <folder> (bundle=<id or ?>)".
    static QString appBundleDetectionLine(
        CallSource source, const QString& appBundleRoot, const std::optional<QString>& bundleID);
};

// The platforms the settings list with one detection switch each, in the order they are listed.
struct MeetingPlatformCatalog {
    enum class DetectionKind { native, browser };
    struct Platform {
        QString id;
        QString displayName;
        QString assetName; // the platform's logo
        CallSource source; // its primary source
        DetectionKind kind;
        QString appStorageKey; // the switch's preference key, true when never written
        bool isEnabled() const { return CallSources::enabled(source); }
    };
    static const QList<Platform>& platforms();
};

} // namespace tollvane
