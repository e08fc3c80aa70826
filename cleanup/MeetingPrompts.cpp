#include "cleanup/MeetingPrompts.h"

#include "cleanup/PromptCatalog.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "services/SharedData.h"
#include "speech/Glossary.h"

#include <algorithm>

namespace tollvane {

namespace {

QString resource(const char* name)
{
    return SharedData::loadText(QString::fromLatin1(name), QStringLiteral("md"), QStringLiteral("shared/prompts"));
}

} // namespace

const QString MeetingPrompts::genericSystemPrompt
    = QStringLiteral("You organize meeting transcripts into structured JSON notes for an Obsidian vault.");

QString MeetingPrompts::meetingSystemPrompt()
{
    static const QString text = resource("meeting-structuring-system");
    return text;
}

QString MeetingPrompts::actionItemsContractV4()
{
    static const QString text = resource("action-items-contract-v4");
    return text;
}

QString MeetingPrompts::dateLine(const QString& today)
{
    return QStringLiteral("Today is ") + today + QStringLiteral(". Resolve any relative due dates against it.\n\n");
}

QString MeetingPrompts::turnRule()
{
    return QStringLiteral(
        "Each line is one speaker's turn: \"Me:\" marks the user's own words and \"Them:\" marks everyone else's.");
}

QString MeetingPrompts::voiceRule()
{
    return QStringLiteral(
        "Voice: write every piece of prose you return in natural third person, the way meeting minutes are written. "
        "This covers the \"title\", the \"summary\" and every entry in \"decisions\".\n"
        "- \"Me\", \"Them\" and \"They\" are LABELS on the transcript, never names. Never use one as the subject of a "
        "sentence you write.\n"
        "- Name the user with the name the transcript gives for the \"Me:\" side, and with \"the user\" when the "
        "transcript gives none.\n"
        "- Name anyone else with the name the transcript gives, and with \"the other participant\" (\"the other "
        "participants\" for more than one) when the transcript gives none.\n"
        "- Write first person, \"I\" or \"my\", ONLY inside a field this prompt marks as first person. No field here "
        "is marked first person, so write none.\n"
        "- The \"text\" of an action item is NOT covered by this rule and is never rewritten into prose. It stays the "
        "short imperative task the action-item contract asks for, built from the words of THIS transcript, and it is "
        "never copied from an example.\n"
        "- This rule is about prose. The \"owner\" field is not prose: it keeps the exact lowercase values the "
        "action-item contract below specifies.\n"
        "- Never write: \"Me\" reports the seating chart is wrong, and \"Them\" agrees to redo it.\n"
        "- Write instead: The user reports the seating chart is wrong, and Dana agrees to redo it.");
}

QString MeetingPrompts::attendeesRule()
{
    return QStringLiteral(
        "- \"attendees\": array of participant names if identifiable, else []. Only list someone who is shown actually "
        "SPEAKING (an attributed turn) or explicitly greeted/addressed as being present in THIS meeting; never promote "
        "someone merely mentioned in passing — for example, a person described only as having sent, written, or done "
        "something elsewhere — to an attendee.");
}

QString MeetingPrompts::projectEvidenceRule()
{
    return QStringLiteral(
        "Setting \"project\" is OPT-IN and must be EVIDENCE-BASED: \"\" is the EXPECTED answer for most meetings. Only "
        "set it when the transcript explicitly concerns that named project (its exact name, or an unmistakable direct "
        "reference to it, is actually said) — never construct, infer, or assemble a name out of separate words, "
        "topics, or themes the transcript happens to touch on, even if the subject matter makes a name seem obvious. "
        "The closest plausible guess is still wrong when no name is actually stated. If you are unsure, use \"\" even "
        "if only one project is listed, or the meeting is generic small talk — never introduce or default to a "
        "project name the transcript does not mention, even if it is the only project listed.");
}

QString MeetingPrompts::farSideRule()
{
    return QStringLiteral(
        "The far side of this call is speaker-separated: \"Speaker 1\", \"Speaker 2\" and so on are DIFFERENT people, "
        "not one speaker and not the user. Keep them distinct, and attribute a decision or an action item to the "
        "specific Speaker N who said it. Never merge two Speaker N labels into one person, and never rename one to "
        "\"Them\".");
}

QString MeetingPrompts::mapWindowPrompt(const QString& window, const QString& today)
{
    QString prompt = dateLine(today);
    prompt += QStringLiteral("Summarize this PORTION of a meeting transcript. ");
    prompt += turnRule();
    prompt += QStringLiteral(
        "\nThis is one section of a longer meeting. A later step combines these section summaries into the final note "
        "and never sees the transcript again, so anything you leave out here is lost for good. Prefer keeping a "
        "specific detail over writing a shorter answer.\n");
    prompt += voiceRule();
    prompt += QStringLiteral(
        "\nReturn ONLY a JSON object with keys:\n"
        "- \"summary\": 2-5 sentence overview of this portion describing ONLY what this portion actually says; do not "
        "invent facts, dates, decisions, or owners. Keep the specific nouns the speakers actually used for documents, "
        "artifacts, tools, features and teams, and keep the numbers and dates they state, instead of generalizing "
        "them away into words like \"the materials\" or \"the plan\".\n"
        "- \"decisions\": array of decisions in this portion (may be empty), each named in the speakers' own concrete "
        "terms.\n");
    prompt += actionItemsContractV4();
    prompt += QStringLiteral(
        "\nFor action items, set \"owner\" only when the transcript makes ownership clear (respect the \"Me\"/\"Them\" "
        "labels); omit it rather than guess.\n"
        "Recall requirement: list EVERY commitment anyone makes anywhere in this portion, including one restated "
        "later in a recap, not just the most important few — a portion carrying a dozen commitments returns a dozen "
        "items, each keeping the specific thing being delivered exactly as the transcript names it. This is a recall "
        "requirement, not permission to invent: every item still needs an actual statement in this portion behind "
        "it.\n\n"
        "Worked example of the level of detail required. Portion:\n"
        "Me: The seating chart still lists 40 desks, so I'll redo it and send it over.\n"
        "Them: Fine. I'll get the badge printer quote from the vendor.\n"
        "Good output:\n"
        "{\"summary\": \"The user reports the seating chart still lists 40 desks and commits to redoing it and sending "
        "it over. The other participant agrees and commits to getting the badge printer quote from the vendor.\", "
        "\"decisions\": [], \"action_items\": [{\"text\": \"Redo and send the updated seating chart\", \"owner\": "
        "\"me\", \"priority\": \"medium\"}, {\"text\": \"Get the badge printer quote from the vendor\", \"owner\": "
        "\"them\", \"priority\": \"medium\"}]}\n"
        "Bad output, too compressed, never do this:\n"
        "{\"summary\": \"The two discussed some logistics and agreed to share materials.\", \"decisions\": [], "
        "\"action_items\": [{\"text\": \"Follow up on the logistics\"}]}\n"
        "The bad output threw away \"seating chart\", \"40 desks\", \"badge printer quote\" and one of the two "
        "commitments. Those words are the content.\n");
    prompt += PromptCatalog::languageHedgeLine();
    prompt += QStringLiteral("\n\nTranscript portion:\n") + window;
    if (mentionsDiarizedSpeaker(window))
        prompt += QStringLiteral("\n\n") + farSideRule();
    return prompt;
}

QString MeetingPrompts::reducePrompt(const QString& windowSummaries, const QString& today,
    const QStringList& existingProjects, const QStringList& glossary)
{
    QString prompt = dateLine(today);
    prompt += QStringLiteral("These are ordered per-section summaries of ONE meeting (each a JSON object), written "
                             "from a labeled transcript. ");
    prompt += turnRule() + u'\n' + voiceRule();
    prompt += QStringLiteral(
        "\nCombine them into a single meeting note. Return ONLY a JSON object with keys:\n"
        "- \"title\": a short, specific title (no date) that DESCRIBES the meeting's topic in your own words. Never "
        "just copy or truncate the transcript's opening words.\n");
    prompt += attendeesRule();
    prompt += QStringLiteral(
        "\n- \"summary\": a cohesive paragraph overview of the whole meeting that describes ONLY what the transcript "
        "actually says. Never assert a fact, decision, date, attendee, or intention that is not present in the "
        "transcript, even if it seems a reasonable guess.\n");
    prompt += ClaudeCleaner::projectRule(existingProjects) + u'\n' + projectEvidenceRule();
    prompt += QStringLiteral("\n- \"decisions\": deduped array of all decisions\n");
    prompt += actionItemsContractV4();
    prompt += QStringLiteral(
        "\nFor action items, set \"owner\" only when the transcript makes ownership clear (respect the \"Me\"/\"Them\" "
        "labels); omit it rather than guess.\n- \"tags\": array of 1-5 lowercase topic tags\n");
    prompt += PromptCatalog::languageHedgeLine() + u'\n' + Glossary::correctionInstruction(glossary);
    prompt += QStringLiteral("\n\nSection summaries:\n") + windowSummaries;
    if (mentionsDiarizedSpeaker(windowSummaries))
        prompt += QStringLiteral("\n\n") + farSideRule();
    return prompt;
}

QString MeetingPrompts::meetingPolishPrompt(const QString& window)
{
    QString prompt = QStringLiteral(
        "Clean up this PORTION of a meeting transcript for readability. Every line starts with a speaker label "
        "(\"Me:\" or \"Them:\") followed by what that speaker said.\n"
        "Rules:\n"
        "- Keep every \"Me:\"/\"Them:\" label exactly where it is. Never merge two labeled turns into one, never move "
        "words from one speaker's turn into the other's, never invent or remove a label.\n"
        "- Fix punctuation, capitalization, and obvious transcription errors (mistranscribed words, missing "
        "punctuation, run-on sentences).\n"
        "- Remove filler words and false starts (\"um\", \"uh\", a repeated false-started phrase) ONLY when doing so "
        "removes no actual content.\n"
        "- Never paraphrase, summarize, shorten a sentence's meaning, or drop a sentence. Never add information that "
        "was not said.\n"
        "- Keep the same number of lines, in the same order, with the same speakers.");
    if (mentionsDiarizedSpeaker(window))
        prompt += QStringLiteral(
            "\n- Some lines start with a \"Speaker N:\" label (\"Speaker 1:\", \"Speaker 2:\") instead of \"Them:\". "
            "Preserve every \"Speaker N:\" label byte for byte, with the same number, exactly where it is. Never "
            "rewrite one to \"Them:\", never change its number, and never merge two differently numbered turns into "
            "one.");
    prompt += QStringLiteral(
        "\nReturn ONLY the cleaned transcript portion, no prose before or after it, no explanation.\n");
    prompt += PromptCatalog::languageHedgeLine();
    prompt += QStringLiteral("\n\nTranscript portion:\n") + window;
    return prompt;
}

bool MeetingPrompts::mentionsDiarizedSpeaker(const QString& text)
{
    static const QString prefix = QStringLiteral("Speaker ");
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (!line.startsWith(prefix))
            continue;
        qsizetype at = prefix.size();
        const qsizetype digitsStart = at;
        // Any Unicode number character counts, the astral ones as whole code points.
        while (at < line.size()) {
            const char32_t code = QChar::isHighSurrogate(line[at].unicode()) && at + 1 < line.size()
                ? QChar::surrogateToUcs4(line[at], line[at + 1])
                : line[at].unicode();
            if (!QChar::isNumber(code))
                break;
            at += QChar::requiresSurrogates(code) ? 2 : 1;
        }
        if (at > digitsStart && line.mid(at).startsWith(u": "))
            return true;
    }
    return false;
}

int MeetingPrompts::localContextTokens(qsizetype systemChars, qsizetype userChars)
{
    const qint64 tokens = static_cast<qint64>(static_cast<double>(systemChars + userChars) / 3.0) + 1024;
    return static_cast<int>(std::clamp<qint64>(tokens, 16384, 131072));
}

} // namespace tollvane
