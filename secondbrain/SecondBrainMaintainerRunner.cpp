#include "secondbrain/SecondBrainMaintainerRunner.h"

#include "cleanup/claude/ClaudeCleaner.h"
#include "cleanup/claude/ClaudeTaskContext.h"
#include "copilot/agent/AgentWritePolicy.h"
#include "diagnostics/MarrowbeckLog.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "providers/CodexProvider.h"
#include "providers/OllamaProvider.h"
#include "providers/OpenRouterProvider.h"
#include "secondbrain/SecondBrainLint.h"
#include "secondbrain/SecondBrainTree.h"
#include "services/Prefs.h"
#include "vault/VaultContainment.h"

#include <QDir>
#include <QDirIterator>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tollvane {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultLockState;

const QString SecondBrainMaintainerRunner::unreadableNoteFailure = QStringLiteral("unreadable_note");

namespace {

constexpr int compileContextTokens = 16384;

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

QString absolute(const QString& vaultRoot, const QString& relativePath)
{
    return vaultRoot + QLatin1Char('/') + relativePath;
}

// Waits for a provider's callback, at most `seconds`, and not past a stop.
std::optional<QString> awaitReply(const std::function<void(std::function<void(std::optional<QString>)>)>& start,
    double seconds, const std::shared_ptr<CancelSource>& stop)
{
    struct Box {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::optional<QString> value;
    };
    auto box = std::make_shared<Box>();
    auto reply = [box](std::optional<QString> value) {
        {
            std::lock_guard held(box->lock);
            if (box->done)
                return;
            box->done = true;
            box->value = std::move(value);
        }
        box->changed.notify_all();
    };
    CancelSubscription subscription(stop, [reply] { reply(std::nullopt); });
    start(reply);
    std::unique_lock held(box->lock);
    if (!box->changed.wait_for(held, std::chrono::milliseconds(qint64(seconds * 1000)), [&] { return box->done; }))
        return std::nullopt;
    return box->value;
}

void log(const QString& line)
{
    MarrowbeckLog::write(line);
}

} // namespace

SecondBrainMaintainerRunner::SecondBrainMaintainerRunner(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

double SecondBrainMaintainerRunner::timeLimitSeconds(qsizetype promptCharacters)
{
    return std::clamp(double(promptCharacters) / 1000.0 * 2.6, 120.0, 180.0);
}

std::optional<QString> SecondBrainMaintainerRunner::route(
    const QString& provider, const QString& system, const QString& user, const std::shared_ptr<CancelSource>& stop)
{
    const double limit = timeLimitSeconds(system.size() + user.size());
    // The providers end their own requests at the limit; the wait's own bound covers those that have none.
    const double wait = limit + 5;
    if (provider == QLatin1String("ollama"))
        return awaitReply(
            [&](auto done) {
                OllamaProvider::shared().complete(system, user, {}, Prefs::ollamaModel(), Prefs::ollamaBaseURL(), limit,
                    compileContextTokens, [done](OllamaProvider::Result result) { done(result.text); });
            },
            wait, stop);
    if (provider == QLatin1String("builtin"))
        return awaitReply(
            [&](auto done) { OllamaProvider::shared().completeBuiltin(system, user, {}, compileContextTokens, done); },
            limit, stop);
    if (provider == QLatin1String("openrouter"))
        return awaitReply([&](auto done) { OpenRouterProvider::shared().complete(system, user, limit, done); }, wait, stop);
    if (provider == QLatin1String("chatgpt"))
        return awaitReply([&](auto done) { CodexProvider::shared().complete(system, user, done); }, limit, stop);
    if (provider == QLatin1String("tollvane"))
        return std::nullopt;
    ClaudeTaskContext claude = ClaudeTaskContext::current();
    claude.terminateOnCancel = true;
    claude.cancellation = stop;
    ClaudeTaskScope scope(std::move(claude));
    return ClaudeCleaner::callAPIRawDetailed(system, user, limit).text;
}

std::optional<QString> SecondBrainMaintainerRunner::readNote(
    const QString& relativePath, const QString& vaultRoot, const VaultLockState& state)
{
    // What the compile sends to a model comes only from files that are the vault's own.
    const QString path = absolute(vaultRoot, relativePath);
    if (!VaultContainment::isInside(path, vaultRoot))
        return std::nullopt;
    const auto read = VaultFileIO::readNote(path, state);
    if (read.kind != VaultFileIO::ReadResult::Case::content)
        return std::nullopt;
    return decodeUtf8(read.content);
}

QList<SecondBrainCompilePlan::WikiPage> SecondBrainMaintainerRunner::wikiPages(
    const QString& vaultRoot, const VaultLockState& state)
{
    const QString root = QDir(vaultRoot).absolutePath();
    QList<SecondBrainCompilePlan::WikiPage> pages;
    const VaultContainment vault(root);
    QDirIterator walk(absolute(root, SecondBrainPaths::wiki), QDir::Files | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString file = walk.next();
        QString relative = file.mid(root.size() + 1);
        const QStringList components = relative.split(QLatin1Char('/'));
        if (std::any_of(components.begin(), components.end(), [](const QString& c) { return c.startsWith(QLatin1Char('.')); }))
            continue;
        const QString lower = relative.toLower();
        if (!lower.endsWith(QLatin1String(".md")) && !lower.endsWith(QLatin1String(".mdlock")))
            continue;
        if (!vault.contains(file))
            continue;
        const auto read = VaultFileIO::readNote(file, state);
        if (read.kind != VaultFileIO::ReadResult::Case::content)
            continue;
        const auto text = decodeUtf8(read.content);
        if (!text)
            continue;
        if (lower.endsWith(QLatin1String(".mdlock")))
            relative = relative.left(relative.size() - 7) + QStringLiteral(".md");
        pages.append({relative, *text});
    }
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return pages;
}

SecondBrainMaintainer::WriteOutcome SecondBrainMaintainerRunner::applyWrites(
    const QList<SecondBrainCompileResponse::PageWrite>& writes, const QString& vaultRoot, const VaultLockState& state)
{
    using Outcome = SecondBrainMaintainer::WriteOutcome;
    int count = 0;
    for (const auto& write : writes) {
        const auto target = AgentWritePolicy::writeTarget(write.relativePath, vaultRoot, state);
        if (!target.allowed) {
            if (target.code == AgentWritePolicy::lockedCode)
                return {Outcome::Case::refusedLocked};
            return {Outcome::Case::failed, count, target.code};
        }
        QString body = write.body;
        if (write.appendLine) {
            // Appended to the note as it is now; one that exists but cannot be read is never replaced.
            const auto current = VaultFileIO::readNote(target.allowed->url, state);
            if (current.kind == VaultFileIO::ReadResult::Case::absent) {
                body = SecondBrainCompileWrites::appending(QString(), *write.appendLine);
            } else {
                const auto text = current.kind == VaultFileIO::ReadResult::Case::content
                    ? decodeUtf8(current.content)
                    : std::nullopt;
                if (!text)
                    return {Outcome::Case::failed, count, unreadableNoteFailure};
                body = SecondBrainCompileWrites::appending(*text, *write.appendLine);
            }
        }
        const auto wrote = VaultFileIO::writeNote(body, target.allowed->url, state);
        if (wrote.kind == VaultFileIO::WriteResult::Case::refusedLocked)
            return {Outcome::Case::refusedLocked};
        if (wrote.kind == VaultFileIO::WriteResult::Case::failed)
            return {Outcome::Case::failed, count, wrote.failure};
        ++count;
    }
    return {Outcome::Case::written, count};
}

SecondBrainCompileReceipt SecondBrainMaintainerRunner::compileSource(const QString& relativePath, const QString& text,
    const QString& vaultRoot, const QString& date, const VaultLockState& state, const QSet<QString>& retriedSourceIDs) const
{
    using Case = SecondBrainMaintainer::CompileOutcome::Case;
    SecondBrainCompileReceipt receipt {relativePath, {Case::providerUnavailable}, {}, std::nullopt};
    if (!Prefs::useClaude())
        return receipt;
    const QString provider = Prefs::localOnlyAI() ? QStringLiteral("builtin") : Prefs::cleanupProvider();
    SecondBrainMaintainer::Snapshot snapshot;
    snapshot.wikiPages = wikiPages(vaultRoot, state);
    snapshot.indexText = readNote(SecondBrainPaths::index, vaultRoot, state).value_or(QString());
    snapshot.logText = readNote(SecondBrainPaths::log, vaultRoot, state).value_or(QString());
    snapshot.schemaText = readNote(SecondBrainPaths::schema, vaultRoot, state).value_or(QString());
    snapshot.date = date;
    snapshot.retriedSourceIDs = retriedSourceIDs;
    const auto complete = m_hooks.complete ? m_hooks.complete : [&](const QString& system, const QString& user) {
        return route(provider, system, user, m_hooks.stop);
    };
    QList<SecondBrainPagePill::CompiledPage> kept;
    receipt.outcome = SecondBrainMaintainer::compileOne({relativePath, text}, snapshot, complete,
        [&](const QList<SecondBrainCompileResponse::PageWrite>& writes) {
            const auto outcome = applyWrites(writes, vaultRoot, state);
            if (outcome.kind == SecondBrainMaintainer::WriteOutcome::Case::written)
                kept = SecondBrainCompileReceipt::writtenWikiPagesFrom(writes);
            return outcome;
        });
    receipt.writtenWikiPages = kept;
    if (receipt.outcome.kind == Case::compiled)
        receipt.completedAt = m_hooks.now ? m_hooks.now() : QDateTime::currentDateTimeUtc();
    return receipt;
}

QString SecondBrainMaintainerRunner::fileLinkCapture(
    const QString& relativePath, const QString& text, const QString& vaultRoot, const VaultLockState& state) const
{
    const QString url = SecondBrainLinkFiling::frontmatterFields(text)->value(QStringLiteral("origin_url"));
    log(QStringLiteral("second-brain: ") + relativePath + QStringLiteral(" is a pending link capture (") + url
        + QStringLiteral("), fetching"));
    const auto perform = m_hooks.fetch
        ? m_hooks.fetch
        : SecondBrainLinkFetch::Perform(
            [stop = m_hooks.stop](const HttpRequest& request) { return SecondBrainLinkFetch::performShared(request, stop); });
    const auto fetched = SecondBrainLinkFetch::fetch(url, perform);
    QString filed;
    if (fetched.fetched()) {
        const auto extraction = SecondBrainLinkExtractor::extract(*fetched.html);
        filed = SecondBrainLinkFiling::applyFetched(text, extraction.title, extraction.text,
            m_hooks.now ? m_hooks.now() : QDateTime::currentDateTimeUtc());
        log(SecondBrainLinkFetchLog::fetched(relativePath, fetched.byteCount));
    } else {
        filed = SecondBrainLinkFiling::applyFailed(text, fetched.reason);
        log(QStringLiteral("second-brain: ") + relativePath + QStringLiteral(" link fetch failed (") + fetched.reason
            + QStringLiteral("), filed as plain text"));
    }
    const auto wrote = applyWrites({{relativePath, filed, true, std::nullopt}}, vaultRoot, state);
    return wrote.kind == SecondBrainMaintainer::WriteOutcome::Case::written ? filed : text;
}

SecondBrainMaintainerRunner::RunResult SecondBrainMaintainerRunner::compileInbox(
    const QString& vaultRoot, const QString& date, const VaultLockState& state) const
{
    const QString inboxFolder = absolute(vaultRoot, SecondBrainPaths::inbox);
    const QStringList names
        = QDir(inboxFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString logText = readNote(SecondBrainPaths::log, vaultRoot, state).value_or(QString());

    const auto recorded = SecondBrainDeadLetter::recordedFingerprints(logText);
    QHash<QString, QString> current;
    for (const QString& name : names) {
        const QString path = SecondBrainPaths::inbox + QLatin1Char('/') + name;
        const QString id = SecondBrainSourceID::of(path);
        if (recorded.contains(id))
            if (const auto text = readNote(path, vaultRoot, state))
                current.insert(id, SecondBrainDeadLetter::fingerprint(*text));
    }
    const QSet<QString> retried = SecondBrainDeadLetter::revived(logText, current);
    QSet<QString> leaveOut = SecondBrainLog::compiledSourceIDs(logText);
    leaveOut.subtract(retried);

    RunResult run;
    const QList<SecondBrainInbox::WorkItem> work = SecondBrainInbox::plan(names, leaveOut);
    run.plannedCount = int(work.size());
    if (work.isEmpty())
        return run;
    for (const auto& item : work) {
        if (m_hooks.stop && m_hooks.stop->isCancelled())
            break;
        // Said in a receipt, so the inbox shows why it stays rather than a queue it never leaves.
        if (!VaultContainment::isInside(absolute(vaultRoot, item.relativePath), vaultRoot)) {
            const SecondBrainCompileReceipt refused {
                item.relativePath, {SecondBrainMaintainer::CompileOutcome::Case::refusedOutsideVault}, {}, std::nullopt};
            log(SecondBrainInboxLogLines::compileOutcome(item.relativePath, refused.outcome));
            run.receipts << refused;
            continue;
        }
        std::optional<QString> text = readNote(item.relativePath, vaultRoot, state);
        if (!text) {
            log(QStringLiteral("⚠️ second-brain: ERROR failed to read ") + item.relativePath
                + QStringLiteral(" (vault gate returned nil)"));
            continue;
        }
        if (SecondBrainLinkFiling::isPendingLink(*text))
            text = fileLinkCapture(item.relativePath, *text, vaultRoot, state);
        log(QStringLiteral("second-brain: compiling ") + item.relativePath);
        const SecondBrainCompileReceipt receipt = compileSource(item.relativePath, *text, vaultRoot, date, state, retried);
        log(SecondBrainInboxLogLines::compileOutcome(item.relativePath, receipt.outcome));
        if (receipt.outcome.kind == SecondBrainMaintainer::CompileOutcome::Case::compiled) {
            const auto file = VaultFileIO::existingURL(absolute(vaultRoot, item.relativePath));
            if (!file || !SecondBrainArchiveExecutor::archive(*file))
                log(QStringLiteral("⚠️ second-brain: ERROR failed to archive ") + item.relativePath
                    + QStringLiteral(" to .processed/"));
        }
        run.receipts << receipt;
    }

    QList<SecondBrainLint::Page> pages;
    for (const auto& page : wikiPages(vaultRoot, state))
        pages.append({page.path, page.text});
    const QString indexText = readNote(SecondBrainPaths::index, vaultRoot, state).value_or(QString());
    const QString line = SecondBrainLintLogLines::entry(date, SecondBrainWikiHealth::report(pages, indexText));
    const QString logNow = readNote(SecondBrainPaths::log, vaultRoot, state).value_or(QString());
    applyWrites({{SecondBrainPaths::log, SecondBrainCompileWrites::appending(logNow, line), true, line}}, vaultRoot, state);
    return run;
}

} // namespace tollvane
