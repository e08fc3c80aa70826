#pragma once
#include "markdown/ToggleBlock.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// Which toggles and headings of a note the user left folded, named by title and occurrence so the folds survive
// edits elsewhere in the note.
struct FoldMemory {
    struct HeadingIdent {
        int ordinal = 0;
        QString title;
    };
    static QString identity(const ToggleBlock::EditorToggle& toggle, const std::vector<ToggleBlock::EditorToggle>& all);
    static QSet<QString> identities(const QSet<int>& collapsed, const std::vector<ToggleBlock::EditorToggle>& toggles);
    static QSet<int> restore(const QSet<QString>& identities, const std::vector<ToggleBlock::EditorToggle>& toggles);
    static QString headingIdentity(const HeadingIdent& heading, const std::vector<HeadingIdent>& all);
    static QSet<QString> headingIdentities(const QSet<int>& collapsed, const std::vector<HeadingIdent>& headings);
    static QSet<int> restoreHeadings(const QSet<QString>& identities, const std::vector<HeadingIdent>& headings);
    // One per heading of the text: the heading line after its marker, trimmed.
    static std::vector<HeadingIdent> headingIdents(const QString& text);
};

// Where fold memory is kept: a file in the vault's own hidden folder, not the application's preferences, so
// titles of a sealed vault's notes never reach plain storage. The file is sealed whenever the vault is.
class FoldMemoryStore {
public:
    FoldMemoryStore(QString vaultRoot, std::function<vaultcrypto::VaultLockState()> lockState);

    static QString fileName() { return QStringLiteral("fold-memory.json"); }
    QString path() const;

    // Each call reads the file: an absent, unreadable or locked file reads as empty.
    QSet<QString> load(const QString& vaultRelativePath) const;
    QSet<QString> loadHeadings(const QString& vaultRelativePath) const;
    // An empty set removes the note's entry. Answers whether the file was written.
    bool save(const QSet<QString>& identities, const QString& vaultRelativePath) const;
    bool saveHeadings(const QSet<QString>& identities, const QString& vaultRelativePath) const;
    // Drops the entries of notes that no longer exist in the vault. Answers how many were dropped.
    int pruneMissingNotes() const;

private:
    QSet<QString> read(const QString& kind, const QString& key) const;
    bool write(const QString& kind, const QString& key, const QSet<QString>& ids) const;
    QString m_root;
    std::function<vaultcrypto::VaultLockState()> m_lockState;
};

} // namespace tollvane
