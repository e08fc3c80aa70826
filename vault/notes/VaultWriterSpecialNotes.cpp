// The notes of fixed shape that tie the vault together: the day's journal note, the home dashboard, project
// hubs with their topic sections, and the help note of the first run.
#include "design/MacTextMapping.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "tasks/ActionItem.h"
#include "vault/VaultNote.h"
#include "vault/VaultText.h"
#include "vault/notes/NoteAppendLocks.h"
#include "vault/notes/NoteEditPlan.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriteStep.h"
#include "vault/notes/VaultWriter.h"

namespace tollvane {

using vaultcrypto::VaultFileSystem;

namespace {

const char* const kHomeNote = R"NOTE(---
title: Home
type: dashboard
source: marrowbeck
---

# 🏠 Home

Your command center. Check a box here and it completes in the source note.

## ✅ Open action items

```marrowbeck-tasks
filter: open
```

## 🔔 Reminders

```marrowbeck-tasks
filter: followup
```

## 🗓️ Meetings

```marrowbeck-notes
folder: meetings
sort: newest
```

## 💬 Conversations

```marrowbeck-notes
folder: conversations
sort: newest
```

## 📁 Projects

```marrowbeck-notes
folder: projects
sort: newest
```)NOTE";

// The help note's body after its frontmatter; its key names pass through the Linux key table.
const char* const kFirstRunBody = R"NOTE(# How to use Tollvane

A few things about this app that are easy to miss.

## Dictate anywhere

Hold Right Option and speak, then let go. Tollvane transcribes it, cleans it up, and pastes it into whatever app you were typing into. Prefer not to hold a key down? Press Cmd+Option+Y to start and stop instead. Where your desktop keeps keys from applications (GNOME and KDE on Wayland), bind `tollvane --dictation toggle`, `tollvane --meeting toggle` and `tollvane --capture` as shortcuts in its keyboard settings; Settings → Dictation says what works on yours.

## Teach it your words

If it keeps mishearing a name, acronym, or product, add it in Settings under Vocabulary. Terms you add there bias transcription toward the right spelling, not just autocorrect after the fact.

## Notes open in a preview tab

Click a note in the list and it opens in a light preview tab. Click another note and it reuses that same tab, so browsing never piles up tabs. Double-click a note (or start editing it) to keep it open in its own permanent tab.

## Capture a meeting

Press Cmd+Option+M to start recording a call, or let Tollvane auto-detect one in Slack Huddles, Zoom, Teams, Google Meet, or Discord and offer to capture it for you. It transcribes the conversation and writes an organized note when the call ends.

## Quick capture

Want to save a thought straight into your notes without pasting it anywhere? Press Cmd+Option+U, speak, and it lands directly in your vault instead of your clipboard.

Delete this note whenever you are ready. It will not come back.)NOTE";

VaultWriteStep::Messages messagesFor(const char* code, const char* operation)
{
    const QString label = QStringLiteral("VaultWriter.") + QLatin1String(operation);
    return {QLatin1String(code), label + QStringLiteral(" write failed: "),
        label + QStringLiteral(" refused a write into a locked vault")};
}

const auto onlyName(const QString& stem)
{
    return [stem](int attempt) -> std::optional<QString> {
        if (attempt == 0)
            return stem;
        return std::nullopt;
    };
}

// Reports what keeps an append from reading its note; false when the note can be appended to. A note that exists
// but cannot be read is never replaced by a fresh one.
bool refusedAppend(const VaultWriteStep::NoteRead& read, const VaultWriteStep::Messages& messages)
{
    switch (read.kind) {
    case VaultWriteStep::NoteRead::Case::text:
    case VaultWriteStep::NoteRead::Case::absent:
        return false;
    case VaultWriteStep::NoteRead::Case::locked:
        VaultWriteStep::report(messages.code, messages.lockedMessage);
        return true;
    case VaultWriteStep::NoteRead::Case::unreadable:
        VaultWriteStep::reportFailure(messages, QStringLiteral("UnreadableNote"));
        return true;
    }
    return true;
}

QString renderedLinks(const QStringList& links)
{
    QStringList out;
    for (const QString& link : links) {
        if (!VaultText::trimWhite(link).isEmpty())
            out << QStringLiteral("[[") + link + QStringLiteral("]]");
    }
    return out.join(QLatin1Char(' '));
}

bool isBlankTopic(const QString& topic)
{
    for (QChar c : topic) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

} // namespace

QString VaultWriter::homeNoteText()
{
    return QString::fromUtf8(kHomeNote);
}

QString VaultWriter::firstRunNoteText(const QString& createdISO, const QString& dictateParagraph)
{
    QString body = MacTextMapping::apply(QString::fromUtf8(kFirstRunBody));
    if (!dictateParagraph.isEmpty()) {
        const QString heading = QStringLiteral("## Dictate anywhere\n\n");
        const qsizetype from = body.indexOf(heading) + heading.size();
        const qsizetype to = body.indexOf(QStringLiteral("\n\n"), from);
        if (from >= heading.size() && to > from)
            body.replace(from, to - from, dictateParagraph);
    }
    return QStringLiteral("---\ntitle: How to use Tollvane\ntype: note\ncreated: ") + createdISO
        + QStringLiteral("\nsource: marrowbeck\n---\n\n") + body;
}

QString VaultWriter::projectNoteText(const QString& project, const QString& createdISO)
{
    return QStringLiteral("---\ntitle: \"") + NoteEditPlan::collapseNewlines(project).replace(u'"', u'\'')
        + QStringLiteral("\"\ntype: project\ncreated: ") + createdISO
        + QStringLiteral("\nsource: marrowbeck\nstatus: active\n---\n\n# ") + project
        + QStringLiteral("\n\n## \U0001F517 Project map\n\n```marrowbeck-map\n```\n\n"
                         "Everything Tollvane files about this project links here. The map above is live.\n"
                         "Open action items and linked notes update automatically. Write your own\n"
                         "notes below.");
}

bool VaultWriter::appendToDailyNote(
    const QString& vaultRoot, const QString& dayStem, const QString& time, const QString& title, const QString& summary)
{
    const auto messages
        = messagesFor("daily_note_write_failed", "appendToDailyNote(vaultRoot:dayStem:time:title:summary:)");
    if (!VaultWritePath::isValidName(dayStem + QStringLiteral(".md"))) {
        VaultWriteStep::reportFailure(messages, QLatin1String(VaultWritePath::invalidPathDetail));
        return false;
    }
    QString entry = QStringLiteral("- ") + time + QStringLiteral(" [[") + safeFilename(title) + QStringLiteral("]]");
    if (!summary.isEmpty())
        entry += QStringLiteral(": ") + NoteEditPlan::collapseNewlines(summary);
    entry += QLatin1Char('\n');

    const QString path = VaultFileSystem::join(
        VaultWritePath::existingFolder(vaultRoot, QStringLiteral("journal")).value_or(QString()),
        dayStem + QStringLiteral(".md"));
    bool written = false;
    NoteAppendLocks::shared().withLock(path, [&] {
        const VaultWriteStep::NoteRead read = VaultWriteStep::read(path);
        if (refusedAppend(read, messages))
            return;
        QString text;
        if (read.kind == VaultWriteStep::NoteRead::Case::text) {
            text = read.text;
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            text += entry;
        } else {
            text = QStringLiteral("---\ntitle: \"") + dayStem
                + QStringLiteral("\"\ntype: daily\nsource: marrowbeck\n---\n\n# ") + dayStem + QLatin1Char('\n')
                + entry;
        }
        written = VaultWriteStep::replace(text.toUtf8(), read.path, vaultRoot, messages, {}, true).has_value();
    });
    return written;
}

bool VaultWriter::ensureHomeNote(const QString& vaultRoot)
{
    if (vaultcrypto::VaultFileIO::noteExists(VaultFileSystem::join(vaultRoot, QStringLiteral("Home.md"))))
        return false;
    return VaultWriteStep::create(homeNoteText().toUtf8(), VaultFileSystem::standardized(vaultRoot), true,
        onlyName(QStringLiteral("Home")), vaultRoot,
        messagesFor("home_note_write_failed", "ensureHomeNote(vaultRoot:)"), {}, false)
        .has_value();
}

bool VaultWriter::ensureProjectNote(const QString& vaultRoot, const QString& project, const QString& createdISO)
{
    const QString stem = safeFilename(project);
    if (stem == QLatin1String("note"))
        return false;
    const QString folder = VaultWritePath::existingFolder(vaultRoot, QStringLiteral("projects")).value_or(QString());
    if (VaultWriteStep::takenStems(folder).contains(VaultWriteStep::folded(stem)))
        return false;
    return VaultWriteStep::create(projectNoteText(project, createdISO).toUtf8(), folder, true, onlyName(stem),
        vaultRoot, messagesFor("project_note_write_failed", "ensureProjectNote(vaultRoot:project:createdISO:)"), {},
        false)
        .has_value();
}

QString VaultWriter::topicSection(const VaultNote& note, const QString& when)
{
    QString text = QStringLiteral("\n---\n\n### ") + when + QStringLiteral(": ") + note.title + QStringLiteral("\n\n");
    if (!note.summary.isEmpty())
        text += QStringLiteral("> ") + note.summary + QStringLiteral("\n\n");
    text += VaultText::trimWhite(note.body).toString() + QLatin1Char('\n');
    if (!note.actionItems.empty()) {
        text += QStringLiteral("\n**Action items**\n\n");
        for (const ActionItem& item : note.actionItems)
            text += item.renderLine(false) + QLatin1Char('\n');
    }
    const QString links = renderedLinks(note.links);
    if (!links.isEmpty())
        text += QStringLiteral("\nRelated: ") + links + QLatin1Char('\n');
    return text;
}

std::optional<QString> VaultWriter::appendToTopicNote(const VaultNote& note, const QString& vaultRoot,
    const QString& topic, const QString& createdISO, const QString& when)
{
    const QString stem = safeFilename(topic);
    if (stem == QLatin1String("note") || isBlankTopic(topic))
        return std::nullopt;
    ensureProjectNote(vaultRoot, topic, createdISO);
    const auto messages
        = messagesFor("topic_note_write_failed", "appendToTopicNote(_:vaultRoot:topic:createdISO:when:)");
    const QString folder = VaultWritePath::existingFolder(vaultRoot, QStringLiteral("projects")).value_or(QString());
    const QString path = VaultWriteStep::existingNote(folder, stem)
                             .value_or(VaultFileSystem::join(folder, stem + QStringLiteral(".md")));
    std::optional<QString> written;
    NoteAppendLocks::shared().withLock(path, [&] {
        const VaultWriteStep::NoteRead read = VaultWriteStep::read(path);
        if (read.kind == VaultWriteStep::NoteRead::Case::absent) {
            // The hub could not be made; the section is not filed, and that is said.
            if (vaultcrypto::VaultCryptoSession::current().kind() == vaultcrypto::VaultLockState::Case::locked)
                VaultWriteStep::report(messages.code, messages.lockedMessage);
            else
                VaultWriteStep::reportFailure(messages, QStringLiteral("MissingProjectNote"));
            return;
        }
        if (refusedAppend(read, messages))
            return;
        QString text = read.text;
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        text += topicSection(note, when);
        written = VaultWriteStep::replace(text.toUtf8(), read.path, vaultRoot, messages);
    });
    return written;
}

bool VaultWriter::ensureFirstRunNote(
    const QString& vaultRoot, bool alreadyWritten, const QString& createdISO, const QString& dictateParagraph)
{
    if (alreadyWritten)
        return false;
    if (vaultcrypto::VaultFileIO::noteExists(
            VaultFileSystem::join(vaultRoot, QStringLiteral("How to use Tollvane.md"))))
        return false;
    return VaultWriteStep::create(firstRunNoteText(createdISO, dictateParagraph).toUtf8(),
        VaultFileSystem::standardized(vaultRoot), true,
        onlyName(QStringLiteral("How to use Tollvane")), vaultRoot,
        messagesFor("first_run_note_write_failed", "ensureFirstRunNote(vaultRoot:alreadyWritten:createdISO:)"), {},
        false)
        .has_value();
}

} // namespace tollvane
