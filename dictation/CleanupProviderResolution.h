#pragma once
#include "cleanup/CleanupPlan.h"

#include <QString>
#include <QStringList>

namespace tollvane {

// Which provider a dictation's cleanup uses, whether the dictation bar's local badge may stay on, and the
// glossary of a capture. Preferences are read afresh on every call. Main thread.
struct CleanupProviderResolution {
    // "builtin" in local-only mode, else the chosen provider. Never raw-only: that arises only in early cleanup.
    static CleanupProviderGating::Resolution resolve();
    // Whether everything the resolution implies stays on this machine.
    static bool actualLocalBadgeShows(const CleanupProviderGating::Resolution& resolution);

    // What the glossary is built from; the vault's lists as the vault index or its published vocabulary gave
    // them (the caller reads those, cut to 60 entries each, empty without a vault).
    struct GlossarySources {
        QString customTerms; // the "customTerms" preference
        QStringList people;
        QStringList projects;
        QStringList tags;
        QStringList builtinTech;
    };
    static constexpr int maxVaultListEntries = 60;
    static constexpr int maxUserAndVaultTerms = 50;
    // At most 50 custom and vault terms, then every built-in term not already there; the first spelling wins.
    static QStringList buildGlossary(const GlossarySources& sources);
};

} // namespace tollvane
