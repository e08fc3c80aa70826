#pragma once
#include "vault/browser/SidebarGrouping.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Which rows of the notebook tree show: a row at depth 0 always; a deeper one when its nearest `depth` ancestors
// are all expanded or on the path to the open folder (ignoring letter case).
struct SidebarVisibleRows {
    static QList<SidebarGrouping::NotebookRow> compute(const QList<SidebarGrouping::NotebookRow>& rows,
        const QSet<QString>& expanded, const QSet<QString>& selectedAncestors);
};

// What a text dropped on the empty area below the notebook rows does.
struct SidebarRootDropTarget {
    struct Decision {
        enum class Case { moveToRoot, alreadyTopLevel, nameConflict, ignore };
        Case kind = Case::ignore;
        QString identity; // moveToRoot: the dropped folder, trimmed
        bool operator==(const Decision&) const = default;
    };
    // Plain text reaches the window from any application, so only a folder the library knows (`knownFolders`,
    // compared ignoring case) is moved; a traversal ("..") or absolute identity is ignored.
    static Decision decide(
        const QString& payload, const QStringList& existingTopLevel, const QStringList& knownFolders);
    // The vault's folders and the custom notebooks, without repeats, top level only.
    static QStringList topLevel(const QStringList& folders, const QStringList& customNotebooks);
};

// The trailing actions a sidebar row can offer.
struct SidebarRowActions {
    enum class Action { newSubfolder, more };
    static QList<Action> potential(bool hasMoreMenu, bool canHostChildren);
};

// The sidebar column's bound on the scrolling notebook area: what is left between the fixed block and the footer,
// no more than the rows need, never under 29 points.
struct SidebarFolderRegionLayout {
    static constexpr double minimumHeight = 29;
    static double boundedHeight(double available, double fixedBlock, double footer, double folderContent);
};

// The account as the sidebar's footer shows it.
struct SidebarAccountRow {
    bool isSignedIn = false;
    QString label; // signed in: the trimmed address, or "Account"; signed out: "Sign in"
    QString initials; // signed in: the label's first character upper-cased; signed out: empty
    bool operator==(const SidebarAccountRow&) const = default;
    static SidebarAccountRow make(bool isSignedIn, const std::optional<QString>& email);
};

// An identity a dropped text may name: relative, no "." or ".." level.
bool isPlainFolderIdentity(const QString& identity);

} // namespace tollvane
