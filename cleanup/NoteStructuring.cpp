#include "cleanup/NoteStructuring.h"

#include "cleanup/PromptCatalog.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "platform/settings/UserDefaults.h"
#include "services/SharedData.h"
#include "speech/Glossary.h"
#include "vault/LinkResolver.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/notes/VaultWriter.h"

#include <QDateTime>
#include <mutex>

namespace tollvane {

QList<CustomNotebook> NoteStructuring::storedNotebooks()
{
    return CustomNotebookStore(UserDefaults::standard(), CustomNotebookStore::defaultKey).load();
}

QString NoteStructuring::systemPrompt()
{
    static QString prompt;
    static std::once_flag once;
    std::call_once(once, [] {
        prompt = SharedData::loadText(
            QStringLiteral("vault-structure-system"), QStringLiteral("md"), QStringLiteral("shared/prompts"));
        ClaudeCleaner::setStructureSystemPrompt(prompt);
    });
    return prompt;
}

QString NoteStructuring::tagsLine(const QStringList& tags)
{
    QString line = QStringLiteral("- \"tags\": array of 1-5 lowercase kebab-case topic tags (no # prefix)");
    if (!tags.isEmpty())
        line += QStringLiteral("\nExisting tags in the vault — REUSE these whenever they fit; only invent a new tag "
                               "when none apply: ")
            + tags.join(QStringLiteral(", "));
    return line;
}

QString NoteStructuring::linksLine(const QStringList& titles)
{
    QString line = QStringLiteral("- \"links\": array of 0-4 related note/concept names that could be [[wikilinks]] "
                                  "(only entities likely to recur: projects, people, named concepts; may be empty)");
    if (!titles.isEmpty()) {
        QStringList items;
        for (const QString& title : titles)
            items << QStringLiteral("  - ") + title;
        line += QStringLiteral("\nExisting notes in the vault — when the note relates to one of these, use its EXACT "
                               "title in \"links\" (prefer these over inventing new link names):\n")
            + items.join(u'\n');
    }
    return line;
}

QString NoteStructuring::userPrompt(const QString& text, const Context& context)
{
    QString prompt = QStringLiteral("Today is ") + context.today
        + QStringLiteral(". Resolve any relative due dates against it.\n\n");
    prompt += QStringLiteral(
        "Organize this dictated note for an Obsidian knowledge vault. Return ONLY a JSON object, no prose, with keys:\n"
        "- \"title\": a short, specific title (max ~8 words, no date) that DESCRIBES what the note is about in your "
        "own words. Never just copy or truncate the transcript's opening words.\n");
    prompt += CustomNotebook::folderContractLine(context.notebooks);
    prompt += QStringLiteral(
        "\n  Only choose a specific notebook when the transcript clearly matches what its description says belongs "
        "there. If the transcript does not clearly belong to a specific notebook, use \"dictations\" instead — do NOT "
        "force a match to a notebook just because its description is broad enough to technically fit.\n");
    prompt += ClaudeCleaner::projectRule(context.projects);
    prompt += QStringLiteral(
        "\n  Treat \"project\" as this note's TOPIC bucket: a short, reusable name — a product, client, or life area "
        "like \"Trading\" or \"Health\". REUSE the same bucket for related dictations so they group into one topic "
        "note. Setting \"project\" is OPT-IN and must be EVIDENCE-BASED: only set it when the transcript explicitly "
        "concerns that named project (its name, or an unmistakable reference to it, is actually said). If you are "
        "unsure, or the transcript is a generic idea that could belong to any project, use \"\" — never introduce or "
        "default to a project name the transcript does not mention, even if it is the only project listed.\n"
        "- \"people\": array of names of people mentioned as participants/owners (may be empty)\n");
    prompt += tagsLine(context.tags) + u'\n' + linksLine(context.titles);
    prompt += QStringLiteral(
        "\n- \"summary\": a single-sentence summary that describes ONLY what the transcript actually says. Never "
        "assert a project, fact, or intention that is not present in the transcript, even if it seems like a "
        "reasonable guess.\n");
    prompt += PromptCatalog::languageHedgeLine() + u'\n';
    prompt += Glossary::correctionInstruction(context.glossary);
    prompt += QStringLiteral("\n\nNote:\n") + text;
    return prompt;
}

std::optional<VaultNote> NoteStructuring::parse(
    const QString& reply, const QString& text, const QList<CustomNotebook>& notebooks, const QStringList& titles)
{
    std::optional<VaultNote> note = VaultWriter::parseNoteJSON(reply, text, CustomNotebook::allowedFolders(notebooks));
    if (note)
        note->links = LinkResolver::resolveAll(note->links, titles, note->title);
    return note;
}

std::optional<VaultNote> NoteStructuring::structureNote(const QString& text, const QStringList& existingTitles,
    const QStringList& existingTags, const QStringList& existingProjects, const QStringList& glossary)
{
    if (text.isEmpty())
        return std::nullopt;
    Context context;
    context.today = ClaudeCleaner::todayString(QDateTime::currentDateTime());
    context.titles = existingTitles;
    context.tags = existingTags;
    context.projects = existingProjects;
    context.glossary = glossary;
    context.notebooks = storedNotebooks();
    const ClaudeCleaner::RawResult answer
        = ClaudeCleaner::callAPIRawDetailed(systemPrompt(), userPrompt(text, context), timeoutSeconds);
    if (!answer.text)
        return std::nullopt;
    return parse(*answer.text, text, context.notebooks, existingTitles);
}

} // namespace tollvane
