#include "diagnostics/TracePromptSnapshot.h"

namespace tollvane {

namespace {

// The prompt texts as the structuring request sends them.
const char* const kOtherProviderSystemPrompt
    = "You organize meeting transcripts into structured JSON notes for an Obsidian vault.";

const char* const kVoiceRule
    = "Voice: write every piece of prose you return in natural third person, the way meeting minutes are "
      "written. This covers the \"title\", the \"summary\" and every entry in \"decisions\".\n- \"Me\", "
      "\"Them\" and \"They\" are LABELS on the transcript, never names. Never use one as the subject of "
      "a sentence you write.\n- Name the user with the name the transcript gives for the \"Me:\" side, "
      "and with \"the user\" when the transcript gives none.\n- Name anyone else with the name the transcript "
      "gives, and with \"the other participant\" (\"the other participants\" for more than one) when the "
      "transcript gives none.\n- Write first person, \"I\" or \"my\", ONLY inside a field this prompt marks "
      "as first person. No field here is marked first person, so write none.\n- The \"text\" of an action "
      "item is NOT covered by this rule and is never rewritten into prose. It stays the short imperative "
      "task the action-item contract asks for, built from the words of THIS transcript, and it is never "
      "copied from an example.\n- This rule is about prose. The \"owner\" field is not prose: it keeps "
      "the exact lowercase values the action-item contract below specifies.\n- Never write: \"Me\" reports "
      "the seating chart is wrong, and \"Them\" agrees to redo it.\n- Write instead: The user reports the "
      "seating chart is wrong, and Dana agrees to redo it.";

const char* const kReturnOnly
    = "\nReturn ONLY a JSON object, no prose, with keys:\n- \"title\": a short, specific title (no date) "
      "that DESCRIBES the meeting's topic in your own words. Never just copy or truncate the transcript's "
      "opening words.\n";

const char* const kAttendees
    = "- \"attendees\": array of participant names if identifiable, else []. Only list someone who is shown "
      "actually SPEAKING (an attributed turn) or explicitly greeted/addressed as being present in THIS "
      "meeting; never promote someone merely mentioned in passing — for example, a person described only "
      "as having sent, written, or done something elsewhere — to an attendee.";

const char* const kSummary
    = "\n- \"summary\": a short paragraph overview that describes ONLY what the transcript actually says. "
      "Never assert a fact, decision, date, attendee, or intention that is not present in the transcript, "
      "even if it seems a reasonable guess.\n";

const char* const kProjectEvidence
    = "Setting \"project\" is OPT-IN and must be EVIDENCE-BASED: \"\" is the EXPECTED answer for most meetings. "
      "Only set it when the transcript explicitly concerns that named project (its exact name, or an unmistakable "
      "direct reference to it, is actually said) — never construct, infer, or assemble a name out of separate "
      "words, topics, or themes the transcript happens to touch on, even if the subject matter makes a "
      "name seem obvious. The closest plausible guess is still wrong when no name is actually stated. If "
      "you are unsure, use \"\" even if only one project is listed, or the meeting is generic small talk "
      "— never introduce or default to a project name the transcript does not mention, even if it is the "
      "only project listed.";

const char* const kDecisions = "\n- \"decisions\": array of decisions made (may be empty)\n";

const char* const kOwnerRule
    = "\nFor action items, set \"owner\" only when the transcript makes ownership clear (respect the \"Me\"/\"Them\" "
      "labels); omit it rather than guess.\n";

const char* const kTags = "- \"tags\": array of 1-5 lowercase topic tags";

const char* const kSpeakerSeparated
    = "The far side of this call is speaker-separated: \"Speaker 1\", \"Speaker 2\" and so on are DIFFERENT "
      "people, not one speaker and not the user. Keep them distinct, and attribute a decision or an action "
      "item to the specific Speaker N who said it. Never merge two Speaker N labels into one person, and "
      "never rename one to \"Them\".";

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

QString TracePromptSnapshot::otherProviderSystemPrompt()
{
    return text(kOtherProviderSystemPrompt);
}

bool TracePromptSnapshot::mentionsDiarizedSpeaker(const QString& transcript)
{
    const QLatin1String prefix("Speaker ");
    for (QStringView line : QStringView(transcript).split(QLatin1Char('\n'))) {
        if (!line.startsWith(prefix))
            continue;
        qsizetype i = prefix.size();
        const qsizetype digitsStart = i;
        while (i < line.size() && line[i].isNumber())
            ++i;
        if (i > digitsStart && line.sliced(i).startsWith(QLatin1String(": ")))
            return true;
    }
    return false;
}

std::pair<QString, QString> TracePromptSnapshot::meetingStructuring(const QString& provider, const QString& transcript,
    const QString& today, const QStringList& glossary, const Resources& resources)
{
    const QString system
        = provider == QLatin1String("claude") ? resources.meetingSystemPrompt : otherProviderSystemPrompt();

    QString user;
    user += QStringLiteral("Today is ") + today + QStringLiteral(". Resolve any relative due dates against it.\n\n");
    user += QStringLiteral("Summarize this meeting transcript. ");
    user += QStringLiteral(
        "Each line is one speaker's turn: \"Me:\" marks the user's own words and \"Them:\" marks everyone else's.");
    user += QLatin1Char('\n');
    user += text(kVoiceRule);
    user += text(kReturnOnly);
    user += text(kAttendees);
    user += text(kSummary);
    user += resources.projectRule;
    user += QLatin1Char('\n');
    user += text(kProjectEvidence);
    user += text(kDecisions);
    user += resources.actionItemsContract;
    user += text(kOwnerRule);
    user += text(kTags);
    user += QLatin1Char('\n') + resources.languageHedgeLine + QLatin1Char('\n');
    if (resources.glossaryCorrectionInstruction)
        user += resources.glossaryCorrectionInstruction(glossary);
    user += QStringLiteral("\n\nTranscript:\n") + transcript;
    if (mentionsDiarizedSpeaker(transcript))
        user += QStringLiteral("\n\n") + text(kSpeakerSeparated);
    return {system, user};
}

} // namespace tollvane
