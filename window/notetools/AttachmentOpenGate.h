#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// Whether an attachment may be handed to the desktop's default application. Files that run something when
// opened (desktop entries, scripts, programs) are never opened silently: desktop entries are refused outright,
// scripts and programs only after the user confirms. Only regular files inside the vault's attachments folder
// are opened at all.
struct AttachmentOpenGate {
    enum class Verdict { open, confirm, refuse };
    struct Decision {
        Verdict verdict = Verdict::refuse;
        QString reason; // why it was refused or needs a confirmation (log and prompt)
        bool operator==(const Decision&) const = default;
    };
    static Decision decide(const QString& path, const std::optional<QString>& vaultRoot);
    static const QStringList& runnableExtensions();
    static QString confirmTitle(const QString& name);
    static QString confirmMessage();
    static QString refusedMessage(const QString& name);
};

// Opens an attachment through the gate: `confirm` asks the user (true: open), `launch` hands the path to the
// desktop ("xdg-open" with the path as its one argument by default). Returns whether it was launched.
struct AttachmentOpener {
    using Confirm = std::function<bool(const AttachmentOpenGate::Decision&)>;
    using Launch = std::function<bool(const QString& path)>;
    static bool open(const QString& path, const std::optional<QString>& vaultRoot, const Confirm& confirm,
        const Launch& launch = xdgOpen);
    static bool xdgOpen(const QString& path);
};

} // namespace tollvane
