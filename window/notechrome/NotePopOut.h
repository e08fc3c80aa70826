#pragma once
#include "vault/notes/NoteEditWrite.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// The pop-out window's rules: the path of its note, and what its save and close may do.
struct NotePopOut {
    struct ClosePlan {
        bool saveDraft = false;
        QSet<QString> remainingPaths;
        bool wasRegistered = false;
        bool operator==(const ClosePlan&) const = default;
    };
    // The note's file for a vault-relative path; none for no root, an absolute path, "..", or no pieces.
    static std::optional<QString> absoluteURL(const QString& vaultRelativePath, const std::optional<QString>& vaultRoot);

    // The window edits its target only: a selection the model makes of any other note is refused.
    static bool acceptsSelection(const std::optional<QString>& selected, const std::optional<QString>& target);

    // After a save returned: whether the window may close now. A refused save keeps it open with the refusal
    // shown, so the text is never dropped with the window.
    enum class CloseStep { closeNow, stayOpenShowingRefusal };
    static CloseStep afterCloseSave(const NoteSaveResultPolicy::Presentation& result);
};

// The vault-relative paths of the notes open in pop-out windows, process-wide. Main thread only.
class NotePopOutRegistry : public QObject {
    Q_OBJECT
public:
    static NotePopOutRegistry& shared();
    const QSet<QString>& openPaths() const { return m_openPaths; }
    void insert(const QString& path);
    NotePopOut::ClosePlan release(const QString& path, bool draftIsDirty);
    bool contains(const QString& path) const { return m_openPaths.contains(path); }

signals:
    void openPathsChanged();

private:
    QSet<QString> m_openPaths;
};

} // namespace tollvane
