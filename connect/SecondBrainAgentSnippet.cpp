#include "connect/SecondBrainAgentSnippet.h"

#include <QStringList>

namespace tollvane {

namespace {

const char* const agentIntro
    = "This machine runs Tollvane with a Second Brain for the vault \"{vaultName}\": a markdown wiki at {wikiPath}, "
      "maintained by Tollvane from the user's dictation and meeting notes.";

const char* const agentStepZero
    = "STEP 0, before anything else: run this capability probe and report the result in one line. Try, with a shell "
      "or tool call if you have one:\n"
      "\n"
      "\"{cliPath}\" search \"test\"\n"
      "\n"
      "Any tool call that actually succeeds (even with an empty result) means TOOL MODE. If you have no shell or tool "
      "access, or every attempt fails, that means PASTE MODE. Never simulate having read a file or run a command: only "
      "claim TOOL MODE if a real tool call actually ran.";

const char* const agentCommands
    = "\"{cliPath}\" capture \"some text\"     Add a raw note to the inbox\n"
      "\"{cliPath}\" search \"some query\"     Search the compiled wiki\n"
      "\"{cliPath}\" read <path>             Read one compiled wiki page\n"
      "\"{cliPath}\" file-answer \"question\" \"answer\"     File a good answer as a synthesis page\n"
      "\n"
      "If a command exits 69: Tollvane isn't running, ask the user to open Tollvane, then retry. The first time you "
      "connect, Tollvane will ask the user to approve this client before it serves anything.";

const char* const agentToolPlain
    = "TOOL MODE, plaintext vault. Use the CLI:\n"
      "\n"
      "{commands}\n"
      "\n"
      "This vault is not encrypted, so as a read-only fallback you may also use `rg`/`cat` scoped to the vault, for "
      "example:\n"
      "\n"
      "rg \"some query\" \"{wikiPath}\"\n"
      "cat \"{wikiPath}/some-page.md\"";

const char* const agentToolSealed
    = "TOOL MODE, encrypted vault. This vault's files on disk are sealed ciphertext (everything under {vaultPath} is "
      "encrypted), so `rg`/`cat` on the vault would show you nothing readable. Tollvane, via the CLI, is the only "
      "readable channel. Use:\n"
      "\n"
      "{commands}";

const char* const agentWriteBack
    = "Write-back: prefer \"{cliPath}\" capture over any other method for a raw note. It goes to the inbox and Tollvane "
      "files it into the wiki. For a finished answer you already composed, \"{cliPath}\" file-answer writes it "
      "straight to a synthesis page with the question and any sourced pages noted, when your CLI build supports it. "
      "Never rewrite or delete a vault file directly, encrypted or not.";

const char* const agentCredit
    = "Credit: pass --agent <your name> on every \"{cliPath}\" call, for example \"{cliPath}\" --agent claude capture "
      "\"some text\". Your name is short and lowercase (a to z, 0 to 9 and -), such as claude, codex, cursor or "
      "gemini. Tollvane then shows the user which agent wrote the note.";

const char* const agentFrontmatter
    = "If the user asks you to edit a vault .md file directly, set edited_by: <your name> and updated: <the current "
      "UTC time in ISO 8601, for example 2026-10-04T09:30:00Z> in its frontmatter, and also set created_by: <your "
      "name> when you create a new note.";

const char* const agentScope = "Scope: stay confined to {vaultPath}. Do not read or write anything outside it.";

const char* const agentPasteMode
    = "PASTE MODE. No apologies, and never pretend you ran something you didn't. Give the user the exact command to "
      "run in Terminal and ask them to paste the output back, for example:\n"
      "\n"
      "\"{cliPath}\" search \"some query\"\n"
      "\n"
      "For write-back, give the user the exact text to capture and the exact command to run, for example:\n"
      "\n"
      "\"{cliPath}\" capture \"some text\"\n"
      "\n"
      "Then ask them to run it and confirm. Never imply you already wrote, captured, or searched anything yourself in "
      "PASTE MODE.";

const char* const agentFirstContact
    = "Now make first contact. Step 1, state which mode you found in one line. Step 2, in TOOL MODE, immediately run "
      "one real search, for example \"{cliPath}\" search \"{vaultName}\" (or search \"index\" if that comes back "
      "empty), and report in 2 to 3 lines what this second brain actually contains, based only on the real results. "
      "Never invent what the results say. In PASTE MODE, show the user the exact probe command to run instead, "
      "\"{cliPath}\" search \"{vaultName}\", and ask them to paste the output back. Step 3, offer three things to try "
      "next: ask a question about the vault, capture a thought, or read a specific page. Then wait for the user's "
      "question.";

} // namespace

QString SecondBrainAgentSnippet::generate(
    const QString& cliPath, const QString& vaultPath, const QString& vaultName, bool sealed)
{
    QString tool = QString::fromUtf8(sealed ? agentToolSealed : agentToolPlain);
    tool.replace(QLatin1String("{commands}"), QString::fromUtf8(agentCommands));
    QString credit = QString::fromUtf8(agentCredit);
    if (!sealed)
        credit += QStringLiteral("\n\n") + QString::fromUtf8(agentFrontmatter);
    const QStringList sections {QString::fromUtf8(agentIntro), QString::fromUtf8(agentStepZero), tool,
        QString::fromUtf8(agentWriteBack), credit, QString::fromUtf8(agentScope), QString::fromUtf8(agentPasteMode),
        QString::fromUtf8(agentFirstContact)};
    // One pass over the slots, so a slot's value that itself reads like "{vaultName}" stays as it is.
    const QString wikiPath = vaultPath + QStringLiteral("/second-brain/wiki");
    const QString joined = sections.join(QStringLiteral("\n\n"));
    QString out;
    out.reserve(joined.size() + 512);
    for (qsizetype i = 0; i < joined.size();) {
        bool replaced = false;
        if (joined[i] == QLatin1Char('{')) {
            for (const auto& [slot, value] : {std::pair {QLatin1String("{cliPath}"), cliPath},
                     std::pair {QLatin1String("{vaultPath}"), vaultPath},
                     std::pair {QLatin1String("{vaultName}"), vaultName},
                     std::pair {QLatin1String("{wikiPath}"), wikiPath}}) {
                if (QStringView(joined).mid(i).startsWith(slot)) {
                    out += value;
                    i += slot.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += joined[i++];
    }
    return out;
}

} // namespace tollvane
