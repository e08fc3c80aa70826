#include "dictation/filing/VaultFiling.h"

#include "cleanup/CleanupPrefs.h"
#include "cleanup/NoteStructuring.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/MarrowbeckLog.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "providers/OllamaProvider.h"
#include "providers/OpenRouterProvider.h"
#include "providers/TollvaneCloudStructuring.h"
#include "services/Prefs.h"
#include "vault/VaultNote.h"
#include "vault/folders/UnfiledNote.h"
#include "vault/ingest/VaultMirror.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriter.h"

#include <QFileInfo>
#include <QThreadPool>

namespace tollvane {

namespace {

constexpr int kContextTokens = 16384;

bool isLocal(const QString& provider)
{
    return provider == QLatin1String("ollama") || provider == QLatin1String("builtin");
}

QString trimmedTitle(const QString& userTitle)
{
    return userTitle.trimmed();
}

void reportRefusedFolder()
{
    ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_write_failed"),
        QStringLiteral("VaultWriter.writeLocal failed: ") + QLatin1String(VaultWritePath::invalidPathDetail));
}

void logFiled(
    const QElapsedTimer& started, const QStringList& destinations, const QString& folder, const QString& title)
{
    const QString where = destinations.isEmpty() ? QStringLiteral("nowhere (no destination set)")
                                                 : destinations.join(QStringLiteral(", "));
    MarrowbeckLog::write(QStringLiteral("⏱ vault: ") + QString::number(double(started.elapsed()) / 1000.0, 'f', 2)
        + QStringLiteral("s → ") + where + QStringLiteral(" [") + folder + u'/' + title + u']');
}

} // namespace

std::optional<QString> VaultFiling::checkedFolder(const QString& vaultRoot, const QString& folder)
{
    if (folder.startsWith(u'/') || folder.startsWith(u'~'))
        return std::nullopt;
    for (QStringView piece : QStringView(folder).split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u"." || piece == u"..")
            return std::nullopt;
    }
    const std::optional<QString> path = VaultWritePath::existingFolder(vaultRoot, folder);
    if (!path || !VaultWritePath::staysInside(vaultRoot, *path))
        return std::nullopt;
    return path;
}

VaultFiling::Providers VaultFiling::standardProviders()
{
    Providers p;
    p.ollama = [](const QString& system, const QString& user, Answer done) {
        OllamaProvider::shared().complete(system, user, {}, CleanupPrefs::ollamaModel(), CleanupPrefs::ollamaBaseURL(),
            60, kContextTokens, [done = std::move(done)](OllamaProvider::Result result) { done(result.text); });
    };
    p.builtin = [](const QString& system, const QString& user, Answer done) {
        OllamaProvider::shared().completeBuiltin(system, user, {}, kContextTokens, std::move(done));
    };
    p.openrouter = [](const QString& system, const QString& user, Answer done) {
        OpenRouterProvider::shared().complete(system, user, 45, std::move(done));
    };
    p.claude = [](const QString& system, const QString& user, Answer done) {
        // The tool's run blocks its caller, so it gets a pool thread of its own.
        QThreadPool::globalInstance()->start([system, user, done = std::move(done)] {
            done(ClaudeCleaner::callAPIRawDetailed(system, user, NoteStructuring::timeoutSeconds).text);
        });
    };
    p.tollvane = [](const QString& text, const QStringList& tags, const QString& today, Answer done) {
        TollvaneCloudStructuring::structure(text, tags, today, std::move(done));
    };
    // Every dictation filed as a note goes to the phone as well.
    p.mirror = &VaultMirror::mirrorAsync;
    return p;
}

void VaultFiling::structure(const QString& text, const FilingContext& context, const std::optional<QString>& provider,
    const Providers& providers, const QDateTime& now, std::function<void(Structured)> done)
{
    if (!provider) {
        done({std::nullopt, QStringLiteral("none")});
        return;
    }
    const QString id = *provider;
    NoteStructuring::Context prompt;
    prompt.today = ClaudeCleaner::todayString(now);
    prompt.titles = context.titles;
    prompt.tags = context.tags;
    prompt.projects = context.projects;
    prompt.glossary = context.glossary;
    prompt.notebooks = context.notebooks;
    const QString system = NoteStructuring::systemPrompt();
    const QString user = NoteStructuring::userPrompt(text, prompt);

    auto finish = [id, done = std::move(done), reprime = providers.reprimeLocalCache, glossary = context.glossary](
                      std::optional<QString> json) {
        if (isLocal(id) && reprime)
            reprime(id, glossary);
        done({std::move(json), id});
    };
    const auto ask = [&](const Complete& op) {
        if (op)
            op(system, user, std::move(finish));
        else
            finish(std::nullopt);
    };
    if (id == QLatin1String("ollama"))
        ask(providers.ollama);
    else if (id == QLatin1String("builtin"))
        ask(providers.builtin);
    else if (id == QLatin1String("openrouter"))
        ask(providers.openrouter);
    else if (id == QLatin1String("chatgpt"))
        ask(providers.chatgpt);
    else if (id == QLatin1String("tollvane")) {
        if (providers.tollvane)
            providers.tollvane(text, context.tags, prompt.today, std::move(finish));
        else
            finish(std::nullopt);
    } else if (text.isEmpty())
        finish(std::nullopt);
    else
        ask(providers.claude);
}

std::optional<QString> VaultFiling::file(const Request& request, const FilingContext& context,
    const Structured& structured, const QDateTime& now, const QElapsedTimer& started, const Providers& providers)
{
    const std::optional<QString> root = FilingContext::currentVaultRoot();
    const QString createdISO = MarrowbeckDateFormat::isoString(now);
    const QString stamp = MarrowbeckDateFormat::compact(now);
    const QString day = MarrowbeckDateFormat::day(now);
    const QString clock = MarrowbeckDateFormat::clock(now);
    const std::optional<QString> origin
        = request.isDictation ? std::optional<QString>(QStringLiteral("dictation")) : std::nullopt;
    const QString notSaved
        = QStringLiteral("⏱ vault: structuring failed (provider=") + structured.provider + QStringLiteral(") — ");

    std::optional<VaultNote> note;
    if (structured.json)
        note = NoteStructuring::parse(*structured.json, request.text, context.notebooks, context.titles);

    if (!note) {
        // Unstructured: the text is kept as an unfiled note.
        std::optional<VaultNote> unfiled = root ? UnfiledNote::build(request.text, now) : std::nullopt;
        if (!unfiled) {
            MarrowbeckLog::write(notSaved + QStringLiteral("not saved"));
            return std::nullopt;
        }
        unfiled->folder
            = request.isDictation ? QStringLiteral("dictations") : request.folder.value_or(QStringLiteral("inbox"));
        if (!trimmedTitle(request.userTitle).isEmpty())
            unfiled->title = trimmedTitle(request.userTitle);
        std::optional<QString> written;
        if (checkedFolder(*root, unfiled->folder))
            written = VaultWriter::writeLocal(*unfiled, *root, createdISO, stamp, origin);
        else
            reportRefusedFolder();
        if (!written) {
            MarrowbeckLog::write(notSaved + QStringLiteral("not saved"));
            return std::nullopt;
        }
        MarrowbeckLog::write(notSaved + QStringLiteral("saved to ") + unfiled->folder);
        return written;
    }

    note->folder = request.isDictation ? QStringLiteral("dictations") : request.folder.value_or(note->folder);
    if (!trimmedTitle(request.userTitle).isEmpty())
        note->title = trimmedTitle(request.userTitle);
    if (!root) {
        logFiled(started, {}, note->folder, note->title);
        return std::nullopt;
    }

    std::optional<QString> url;
    const bool topic = Prefs::groupByTopic() && !request.folder && !request.isDictation && !note->project.isEmpty();
    if (topic) {
        url = VaultWriter::appendToTopicNote(*note, *root, note->project, createdISO, day + u' ' + clock);
        if (url)
            VaultWriter::appendToDailyNote(*root, day, clock, note->project, note->summary);
    }
    if (!url) {
        if (checkedFolder(*root, note->folder))
            url = VaultWriter::writeLocal(*note, *root, createdISO, stamp, origin);
        else
            reportRefusedFolder();
        if (!url) {
            logFiled(started, {QStringLiteral("local✗")}, note->folder, note->title);
            return std::nullopt;
        }
        VaultWriter::appendToDailyNote(*root, day, clock, vaultcrypto::VaultNoteFile::stem(*url), note->summary);
        if (!note->project.isEmpty())
            VaultWriter::ensureProjectNote(*root, note->project, createdISO);
    }
    VaultWriter::ensureHomeNote(*root);
    if (providers.mirror)
        providers.mirror(*url, *root);
    logFiled(started, {QFileInfo(*url).fileName()}, note->folder, note->title);
    Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::vaultNoteSaved));
    return url;
}

void VaultFiling::archiveToVault(
    const Request& request, std::function<void(std::optional<QString>)> done, const Providers& providers)
{
    QThreadPool::globalInstance()->start([request, done = std::move(done), providers] {
        QElapsedTimer started;
        started.start();
        const FilingContext context = FilingContext::gather();
        const std::optional<QString> provider = FilingContext::structuringProvider();
        structure(request.text, context, provider, providers, QDateTime::currentDateTime(),
            [request, context, started, done, providers](Structured structured) {
                // Provider answers arrive on network threads; the files are written on the pool.
                QThreadPool::globalInstance()->start([=] {
                    done(file(request, context, structured, QDateTime::currentDateTime(), started, providers));
                });
            });
    });
}

} // namespace tollvane
