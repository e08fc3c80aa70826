#pragma once
#include "dictation/filing/FilingContext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// Files a text into the vault as a new, model-organized note: the filing prompt to the provider that may
// structure text, then the note (or a section of its topic note) with its day entry, project hub and Home note.
// Without a usable answer the text is still kept, as an unfiled note. Every write goes through VaultWriter, so
// names never collide (an exclusive create with the " HHmmss" suffix, then a counter) and nothing leaves the vault.
// archiveToVault() hands its work to the global thread pool and calls `done` once, on a pool thread.
struct VaultFiling {
    using Answer = std::function<void(std::optional<QString>)>;
    using Complete = std::function<void(const QString& system, const QString& user, Answer done)>;
    // The provider calls filing may make; a missing one gives no answer.
    struct Providers {
        Complete ollama;
        Complete builtin;
        Complete openrouter;
        Complete chatgpt;
        Complete claude;
        std::function<void(const QString& text, const QStringList& tags, const QString& today, Answer done)> tollvane;
        std::function<void(const QString& provider, const QStringList& glossary)> reprimeLocalCache;
        std::function<void(const QString& path, const QString& vaultRoot)> mirror; // the copy for the phone
    };
    static Providers standardProviders();

    struct Request {
        QString text;
        std::optional<QString> folder; // the folder the user chose; none lets the model choose
        QString userTitle;
        bool isDictation = true;
    };
    struct Structured {
        std::optional<QString> json;
        QString provider;
    };

    static void archiveToVault(const Request& request, std::function<void(std::optional<QString>)> done,
        const Providers& providers = standardProviders());

    // The request to the model; `provider` none files without asking one. `done` on the answering thread.
    static void structure(const QString& text, const FilingContext& context, const std::optional<QString>& provider,
        const Providers& providers, const QDateTime& now, std::function<void(Structured)> done);
    // The writing half; blocking. The path of the note, or none.
    static std::optional<QString> file(const Request& request, const FilingContext& context,
        const Structured& structured, const QDateTime& now, const QElapsedTimer& started, const Providers& providers);

    // A folder the caller named, below the root: none for an absolute path, "~", "." or "..", a name the vault
    // refuses, or a folder that leads out of the vault through a link.
    static std::optional<QString> checkedFolder(const QString& vaultRoot, const QString& folder);
};

} // namespace tollvane
