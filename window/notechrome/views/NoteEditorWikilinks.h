#pragma once
#include "editor/textview/EditorWikilinks.h"
#include "graph/WikilinkTarget.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>

namespace tollvane {

class VaultBrowserModel;
struct VaultDocsChange;

// A window model's one wikilink target index, shared by every editor over that model. Brought up to date off the
// main thread after each publish of the notes, from the previous one and the paths the publishes since named (a
// build from scratch only where that costs less); until it lands the last one answers. Main thread.
class VaultWikilinkTargets : public QObject {
    Q_OBJECT
public:
    // The model's own, made on first use and gone with the model.
    static VaultWikilinkTargets& of(VaultBrowserModel& lib);

    // None until the first build lands.
    std::shared_ptr<const WikilinkTargetIndex> current() const { return m_index; }
    // Builds started, and those of them made from scratch, for tests.
    int buildCount() const { return m_builds; }
    int wholeBuildCount() const { return m_wholeBuilds; }

signals:
    // The notes the links resolve to changed: styled links may read differently.
    void changed();

private:
    explicit VaultWikilinkTargets(VaultBrowserModel& lib);
    void follow(const VaultDocsChange& change);
    void update();

    VaultBrowserModel& m_lib;
    std::shared_ptr<const WikilinkTargetIndex> m_index;
    bool m_building = false;
    bool m_again = false;
    int m_builds = 0;
    int m_wholeBuilds = 0;
    // The paths the publishes named since the notes of the last build started; none once too many to be worth it.
    std::optional<QSet<QString>> m_named;
};

// The editor's wikilinks by the vault's one link rule (the graph's and the backlinks' target index over the
// vault's notes), so a link the editor opens is the one they count.
class NoteEditorWikilinks : public EditorWikilinks {
public:
    // Resolves through the model's shared index as it is at each call.
    explicit NoteEditorWikilinks(const VaultWikilinkTargets& vault) : m_vault(&vault) { }
    // An index of its own over a short list (a test's, a window without a model).
    explicit NoteEditorWikilinks(const VaultDocs& docs) : m_own(std::make_shared<WikilinkTargetIndex>(docs)) { }
    std::optional<QString> notePath(QStringView linkText) const override
    {
        const auto index = m_own ? m_own : (m_vault ? m_vault->current() : nullptr);
        if (!index)
            return std::nullopt;
        const auto at = index->resolve(WikilinkTarget::target(linkText.toString()));
        return at ? std::optional<QString>(index->docs()[*at].path) : std::nullopt;
    }

private:
    QPointer<const VaultWikilinkTargets> m_vault;
    std::shared_ptr<const WikilinkTargetIndex> m_own;
};

} // namespace tollvane
