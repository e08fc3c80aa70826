#include "meetings/finalize/MeetingStructuring.h"

#include "cleanup/MeetingPrompts.h"
#include "cleanup/PromptCatalog.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "diagnostics/ErrorReporter.h"
#include "meetings/session/MeetingTranscript.h"
#include "packages/KlavonKit/KlavonText/TextCharacters.h"
#include "speech/Glossary.h"
#include "tasks/ActionItemDedup.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tollvane {

using klavon::TextCharacters;

namespace {

struct WindowRunResult {
    MeetingStructuring::Completion completion;
    bool retried = false;
};

QString outcomeTail(std::optional<int> status, const std::optional<QString>& error)
{
    QString tail;
    if (status)
        tail += QStringLiteral(" status=") + QString::number(*status);
    if (error)
        tail += QStringLiteral(" error=") + *error;
    return tail;
}

MeetingStructuring::Completion run(
    const MeetingStructuring::Request& request, MeetingStructuring::Stage stage, const QString& user)
{
    if (request.stageComplete)
        return request.stageComplete(stage, request.systemPrompt, user);
    if (request.complete)
        return request.complete(request.systemPrompt, user);
    return {};
}

void log(const MeetingStructuring::Request& request, const QString& line)
{
    if (request.log)
        request.log(line);
}

WindowRunResult runWindow(
    const std::function<MeetingStructuring::Completion(const QString&)>& map, const QString& window)
{
    MeetingStructuring::Completion first = map(window);
    if (first.text)
        return {std::move(first), false};
    // One more try at once: a window costs at most two requests.
    return {map(window), true};
}

// Results in window order; windows start in transcript order, at most `concurrency` at once.
std::vector<WindowRunResult> mapWithRetry(const QStringList& windows, int concurrency,
    const std::function<MeetingStructuring::Completion(const QString&)>& map)
{
    std::vector<WindowRunResult> results(windows.size());
    if (windows.size() == 1) {
        results[0] = runWindow(map, windows.front());
        return results;
    }
    std::atomic<qsizetype> next {0};
    const auto worker = [&] {
        for (qsizetype index = next++; index < windows.size(); index = next++)
            results[index] = runWindow(map, windows[index]);
    };
    const qsizetype workers = std::min<qsizetype>(std::max(concurrency, 1), windows.size());
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (qsizetype i = 0; i < workers; ++i)
        threads.emplace_back(worker);
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

QString sizesList(const QStringList& windows)
{
    QStringList sizes;
    for (const QString& window : windows)
        sizes << QString::number(TextCharacters::countOf(window));
    return u'[' + sizes.join(QStringLiteral(", ")) + u']';
}

std::optional<MeetingNote> handleReply(const MeetingStructuring::Request& request,
    const MeetingStructuring::Completion& completion, const QString& stageName)
{
    if (!completion.text)
        return std::nullopt;
    std::optional<MeetingNote> note = MeetingNote::parse(*completion.text, request.transcript);
    if (!note)
        log(request,
            MeetingStructuring::Log::unparseableResponse(stageName, TextCharacters::countOf(*completion.text)));
    return note;
}

// Items the model listed twice become one; the log says how many went.
std::optional<MeetingNote> deduplicated(const MeetingStructuring::Request& request, std::optional<MeetingNote> note)
{
    if (!note)
        return note;
    const qsizetype before = qsizetype(note->actionItems.size());
    note->actionItems = ActionItemDedup::merge(note->actionItems);
    log(request, MeetingStructuring::Log::dedupOutcome(before, qsizetype(note->actionItems.size())));
    return note;
}

std::optional<MeetingNote> mapReduce(
    const MeetingStructuring::Request& request, qsizetype chars, const MeetingStructuringBudget& budget)
{
    const QStringList windows = TranscriptWindows::split(request.transcript, budget.windowCharLimit);
    log(request,
        QStringLiteral("meeting: path=map-reduce provider=%1 chars=%2 windows=%3 sizes=%4")
            .arg(request.provider)
            .arg(chars)
            .arg(windows.size())
            .arg(sizesList(windows)));
    if (windows.isEmpty())
        return std::nullopt;
    const int concurrency = request.maxConcurrent ? *request.maxConcurrent : budget.concurrency;
    const auto results = mapWithRetry(windows, concurrency, [&request](const QString& window) {
        return run(request, MeetingStructuring::Stage::map, MeetingPrompts::mapWindowPrompt(window, request.today));
    });

    const qsizetype n = windows.size();
    QList<bool> succeeded;
    QStringList summaries;
    for (qsizetype i = 0; i < n; ++i) {
        const WindowRunResult& result = results[i];
        const bool ok = result.completion.text.has_value();
        succeeded << ok;
        log(request,
            QStringLiteral("meeting: window[%1/%2] %3")
                    .arg(i + 1)
                    .arg(n)
                    .arg(ok ? QStringLiteral("ok") : QStringLiteral("error"))
                + outcomeTail(result.completion.status, result.completion.error)
                + (result.retried ? QStringLiteral(" retried=true") : QString()));
        if (ok) {
            summaries << *result.completion.text;
        } else {
            QString message = QStringLiteral("meeting map window %1/%2 failed even after a retry").arg(i + 1).arg(n);
            if (result.completion.error)
                message += QStringLiteral(": ") + *result.completion.error;
            ErrorReporter::report(ErrorArea::meeting, QStringLiteral("window_retry_exhausted"), message);
        }
    }

    const auto ladder = MeetingStructuringLadder::classify(succeeded);
    if (ladder == MeetingStructuringLadder::Outcome::allFailed) {
        log(request, QStringLiteral("meeting: all %1 windows failed — keeping raw-transcript fallback").arg(n));
        ErrorReporter::report(ErrorArea::meeting, QStringLiteral("all_windows_failed"),
            QStringLiteral("meeting structuring: all %1 map windows failed, raw transcript will be saved").arg(n));
        return std::nullopt;
    }
    const QString reducePrompt = MeetingPrompts::reducePrompt(
        summaries.join(QStringLiteral("\n\n")), request.today, request.existingProjects, request.glossary);
    const MeetingStructuring::Completion reduced = run(request, MeetingStructuring::Stage::reduce, reducePrompt);
    log(request, MeetingStructuring::Log::reduceOutcome(reduced.text.has_value(), reduced.status, reduced.error));
    std::optional<MeetingNote> note = handleReply(request, reduced, QStringLiteral("reduce"));
    if (note && ladder == MeetingStructuringLadder::Outcome::partial) {
        note->structuringDegraded = true;
        log(request, QStringLiteral("meeting: partial reduce: %1/%2 windows succeeded").arg(summaries.size()).arg(n));
    }
    return deduplicated(request, std::move(note));
}

} // namespace

QString MeetingStructuring::toRaw(Stage stage)
{
    switch (stage) {
    case Stage::map:
        return QStringLiteral("map");
    case Stage::reduce:
        return QStringLiteral("reduce");
    case Stage::singleShot:
        return QStringLiteral("singleShot");
    }
    return {};
}

MeetingStructuringBudget MeetingStructuringBudget::decide(qsizetype charCount, const QString& provider)
{
    MeetingStructuringBudget budget;
    budget.windowCharLimit = static_cast<int>(std::clamp<qsizetype>(charCount, 1, MeetingStructuring::windowLimit));
    const bool local = provider == u"ollama" || provider == u"builtin";
    budget.concurrency = local ? 1 : 3;
    const bool claude = provider == u"claude";
    budget.mapTimeout = claude ? 240 : 120;
    budget.reduceTimeout = claude ? 300 : 120;
    budget.singleShotTimeout = claude ? 240 : 120;
    return budget;
}

MeetingStructuringLadder::Outcome MeetingStructuringLadder::classify(const QList<bool>& windowSucceeded)
{
    const auto ok = std::count(windowSucceeded.begin(), windowSucceeded.end(), true);
    if (ok == 0)
        return Outcome::allFailed;
    return ok < windowSucceeded.size() ? Outcome::partial : Outcome::allSucceeded;
}

QString MeetingStructuring::singleShotPrompt(const Request& request)
{
    if (request.structureInstructionOverride)
        return *request.structureInstructionOverride + QStringLiteral("\n\nTranscript:\n") + request.transcript;
    QString prompt = MeetingPrompts::dateLine(request.today);
    prompt += QStringLiteral("Summarize this meeting transcript. ");
    prompt += MeetingPrompts::turnRule() + u'\n' + MeetingPrompts::voiceRule();
    prompt += QStringLiteral(
        "\nReturn ONLY a JSON object, no prose, with keys:\n"
        "- \"title\": a short, specific title (no date) that DESCRIBES the meeting's topic in your own words. Never "
        "just copy or truncate the transcript's opening words.\n");
    prompt += MeetingPrompts::attendeesRule();
    prompt += QStringLiteral(
        "\n- \"summary\": a short paragraph overview that describes ONLY what the transcript actually says. Never "
        "assert a fact, decision, date, attendee, or intention that is not present in the transcript, even if it "
        "seems a reasonable guess.\n");
    prompt += ClaudeCleaner::projectRule(request.existingProjects) + u'\n' + MeetingPrompts::projectEvidenceRule();
    prompt += QStringLiteral("\n- \"decisions\": array of decisions made (may be empty)\n");
    prompt += MeetingPrompts::actionItemsContractV4();
    prompt += QStringLiteral(
        "\nFor action items, set \"owner\" only when the transcript makes ownership clear (respect the \"Me\"/\"Them\" "
        "labels); omit it rather than guess.\n");
    prompt += QStringLiteral("- \"tags\": array of 1-5 lowercase topic tags");
    if (!request.existingTags.isEmpty())
        prompt += QStringLiteral("\nExisting tags in the vault — REUSE these whenever they fit; only invent a new tag "
                                 "when none apply: ")
            + request.existingTags.join(QStringLiteral(", "));
    prompt += u'\n' + PromptCatalog::languageHedgeLine() + u'\n' + Glossary::correctionInstruction(request.glossary);
    prompt += QStringLiteral("\n\nTranscript:\n") + request.transcript;
    if (MeetingPrompts::mentionsDiarizedSpeaker(request.transcript))
        prompt += QStringLiteral("\n\n") + MeetingPrompts::farSideRule();
    if (request.mode == MeetingCaptureMode::inPerson)
        prompt += QStringLiteral("\n\nThis is an in-person recording from one microphone. Speakers are not labeled. "
                                 "Do not invent speaker names or attribute statements to specific people.");
    return prompt;
}

std::optional<MeetingNote> MeetingStructuring::structure(const Request& request)
{
    if (request.transcript.isEmpty())
        return std::nullopt;
    const qsizetype chars = TextCharacters::countOf(request.transcript);
    const MeetingStructuringBudget budget = MeetingStructuringBudget::decide(chars, request.provider);
    if (chars > singleShotLimit)
        return mapReduce(request, chars, budget);

    log(request,
        QStringLiteral("meeting: path=single-shot provider=%1 chars=%2 windows=1 sizes=[%2]")
            .arg(request.provider)
            .arg(chars));
    const Completion completion = run(request, Stage::singleShot, singleShotPrompt(request));
    log(request, Log::singleShotOutcome(completion.text.has_value(), completion.status, completion.error));
    return deduplicated(request, handleReply(request, completion, QStringLiteral("single-shot")));
}

QString MeetingStructuring::Log::reduceOutcome(bool ok, std::optional<int> status, const std::optional<QString>& error)
{
    return QStringLiteral("meeting: reduce ") + (ok ? QStringLiteral("ok") : QStringLiteral("error"))
        + outcomeTail(status, error);
}

QString MeetingStructuring::Log::singleShotOutcome(
    bool ok, std::optional<int> status, const std::optional<QString>& error)
{
    return QStringLiteral("meeting: single-shot ") + (ok ? QStringLiteral("ok") : QStringLiteral("error"))
        + outcomeTail(status, error);
}

QString MeetingStructuring::Log::dedupOutcome(qsizetype before, qsizetype after)
{
    return QStringLiteral("meeting: action-item dedup %1 -> %2 (merged %3)").arg(before).arg(after).arg(before - after);
}

QString MeetingStructuring::Log::unparseableResponse(const QString& stage, qsizetype chars)
{
    return QStringLiteral("meeting: %1 response did not parse into a note (chars=%2) — note dropped")
        .arg(stage)
        .arg(chars);
}

} // namespace tollvane
