#pragma once
#include "vault/VaultDoc.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/nav/WindowNav.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The open note as the copilot sees it, and the router its answers use to recognise and open notes. The
// window-side copilot surface is off: its send gate always refuses.
struct CopilotPageContext {
    QString relativePath;
    QString displayName;
    QString body;
    bool operator==(const CopilotPageContext&) const = default;
};

struct CopilotSendGate {
    enum class Verdict { send, surfaceOff };
    static Verdict verdict() { return Verdict::surfaceOff; }
};

struct CopilotNoteIndex {
    QHash<QString, QString> idByPath; // vault-relative path -> note path; the first note wins
    QHash<QString, QString> pathByUniqueName; // file stem -> vault-relative path, for names one note has
    static CopilotNoteIndex build(const VaultDocs& docs, const std::optional<QString>& root);
    std::optional<QString> uniqueNote(const QString& name) const;
};

struct CopilotWindowContext {
    static std::optional<CopilotPageContext> pageContext(const std::optional<VaultDoc>& selected,
        const std::optional<QString>& vaultRoot, const WindowNav::Nav& nav, const NoteBody& loadedBody);
};

// Built once per (generation, root); repeated requests for the same pair cost nothing.
class CopilotNoteRouter {
public:
    const CopilotNoteIndex& index(const VaultDocs& docs, qint64 generation, const std::optional<QString>& root);
    int builds() const { return m_builds; }

private:
    std::optional<std::pair<qint64, std::optional<QString>>> m_key;
    CopilotNoteIndex m_index;
    int m_builds = 0;
};

} // namespace tollvane
