#pragma once
#include "vault/VaultNote.h"
#include "vault/folders/CustomNotebook.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Turns one dictated or ingested text into a structured note: the filing prompt, the one-shot request to the
// user's Claude Code tool, and the reply parsed with the vault writer's parser and its links resolved against the
// vault's titles. The prompt is shared with every other provider the filing step may use. Pure except for
// structureNote(), which blocks its caller while the tool runs (never call it on the main thread); any thread.
struct NoteStructuring {
    // What the prompt tells the model about the vault; all lists may be empty.
    struct Context {
        QString today; // yyyy-MM-dd
        QStringList titles;
        QStringList tags;
        QStringList projects;
        QStringList glossary;
        QList<CustomNotebook> notebooks;
    };

    // The system prompt resource "vault-structure-system", registered with the cleaner on first use so its
    // requests think with their budget.
    static QString systemPrompt();
    static QString tagsLine(const QStringList& tags);
    static QString linksLine(const QStringList& titles);
    static QString userPrompt(const QString& text, const Context& context);

    // The reply as a note: parsed with the text as body into the allowed folders, links resolved. None when the
    // reply holds no usable object.
    static std::optional<VaultNote> parse(
        const QString& reply, const QString& text, const QList<CustomNotebook>& notebooks, const QStringList& titles);

    // Through Claude Code, with today's date and the stored notebooks. None for an empty text (nothing is sent),
    // a failed request or an unusable reply.
    static std::optional<VaultNote> structureNote(const QString& text, const QStringList& existingTitles,
        const QStringList& existingTags, const QStringList& existingProjects, const QStringList& glossary);

    // The user's notebooks, read through the user defaults standing now (the shared store keeps the ones it
    // first met).
    static QList<CustomNotebook> storedNotebooks();

    static constexpr double timeoutSeconds = 120;
};

} // namespace tollvane
