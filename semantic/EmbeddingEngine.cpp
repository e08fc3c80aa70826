#include "semantic/EmbeddingEngine.h"

#include "foundation/AppOwned.h"
#include "semantic/EmbeddingLlamaRuntime.h"
#include "semantic/EmbeddingModelDownload.h"
#include "platform/settings/UserDefaults.h"
#include "semantic/SemanticIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <cmath>
#include <future>

namespace tollvane {

namespace {

AppOwned<EmbeddingEngine> g_sharedEngine;

QMutex g_testModelLock;
QString g_testModel;

} // namespace

std::vector<std::int32_t> EmbeddingTokenCap::capped(
    const std::vector<std::int32_t>& tokens, int limit, bool keepsTrailingToken)
{
    if (limit < 1)
        return {};
    if (tokens.size() <= std::size_t(limit))
        return tokens;
    std::vector<std::int32_t> out;
    if (keepsTrailingToken) {
        out.assign(tokens.begin(), tokens.begin() + (limit - 1));
        out.push_back(tokens.back());
    } else {
        out.assign(tokens.begin(), tokens.begin() + limit);
    }
    return out;
}

std::optional<QString> EmbeddingModelResolution::bundled()
{
    if (!QCoreApplication::instance())
        return std::nullopt;
    return inResources(QCoreApplication::applicationDirPath());
}

std::optional<QString> EmbeddingModelResolution::forProcess()
{
    const QString named = [] {
        QMutexLocker lock(&g_testModelLock);
        return g_testModel;
    }();
    if (!named.isEmpty())
        return QFileInfo(named).isFile() ? std::optional<QString>(named) : std::nullopt;
    if (const auto downloaded = pinned(EmbeddingModelDownload::storeFile()))
        return downloaded;
    return bundled();
}

void EmbeddingModelResolution::setTestModel(const QString& path)
{
    QMutexLocker lock(&g_testModelLock);
    g_testModel = path;
}

std::optional<QString> EmbeddingModelResolution::pinned(const QString& path)
{
    const std::optional<quint64> size = fileSize(path);
    if (!size || *size != EmbeddingModelDownload::pinnedBytes(UserDefaults::standard())
        || isRefusedPrecision(QFileInfo(path).fileName()))
        return std::nullopt;
    return path;
}

std::optional<QString> EmbeddingModelResolution::inResources(const QString& resourceFolder)
{
    if (resourceFolder.isEmpty() || isRefusedPrecision(QString::fromLatin1(fileName)))
        return std::nullopt;
    const QString path = QDir(resourceFolder).filePath(QLatin1String(folder) + u'/' + QLatin1String(fileName));
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const std::optional<quint64> size = fileSize(path);
    if (!size || *size != expectedBytes)
        return std::nullopt;
    return path;
}

bool EmbeddingModelResolution::isRefusedPrecision(const QString& name)
{
    const QString upper = name.toUpper();
    return upper.contains(u"F16") || upper.contains(u"BF16") || upper.contains(u"F32");
}

std::optional<quint64> EmbeddingModelResolution::fileSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return quint64(info.size());
}

EmbeddingEngine::EmbeddingEngine(ModelURL modelURL, Loader loader, Now now, bool autoUnload)
    : m_modelURL(std::move(modelURL))
    , m_loader(std::move(loader))
    , m_now(std::move(now))
    , m_autoUnload(autoUnload)
    , m_worker([this] { workLoop(); })
{
}

EmbeddingEngine::~EmbeddingEngine()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_stopping = true;
    }
    m_cv.notify_all();
    m_worker.join();
    if (m_session && m_session->close)
        m_session->close();
}

EmbeddingEngine& EmbeddingEngine::shared()
{
    return g_sharedEngine.get([] { return new EmbeddingEngine(); });
}

void EmbeddingEngine::setShared(EmbeddingEngine* engine)
{
    g_sharedEngine.install(engine);
}

EmbeddingEngine::Loader EmbeddingEngine::defaultLoader()
{
    return [](const QString& path) { return EmbeddingLlamaRuntime::load(path, contextTokens); };
}

EmbeddingEngine::Now EmbeddingEngine::steadyNow()
{
    return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

void EmbeddingEngine::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
}

QString EmbeddingEngine::prompt(const QString& title, const QString& text)
{
    const QString trimmed = title.trimmed();
    return QStringLiteral("title: ") + (trimmed.isEmpty() ? QStringLiteral("none") : trimmed)
        + QStringLiteral(" | text: ") + text;
}

EmbeddingEngine::Vector EmbeddingEngine::finish(const Vector& raw)
{
    if (!raw || raw->size() < std::size_t(dims))
        return std::nullopt;
    for (const float v : *raw)
        if (!std::isfinite(v))
            return std::nullopt;
    std::vector<float> out = SemanticVectorMath::l2Normalized(std::vector<float>(raw->begin(), raw->begin() + dims));
    if (std::all_of(out.begin(), out.end(), [](float v) { return v == 0; }))
        return std::nullopt;
    return out;
}

QList<EmbeddingEngine::Vector> EmbeddingEngine::embedDocuments(const QList<Document>& documents)
{
    QList<Vector> results;
    for (qsizetype from = 0; from < documents.size(); from += batchSize) {
        QStringList prompts;
        for (qsizetype i = from; i < std::min(documents.size(), from + batchSize); ++i)
            prompts.append(prompt(documents[i].first, documents[i].second));
        QList<Vector> batch;
        run([&] { batch = embedLocked(prompts); });
        results += batch;
    }
    return results;
}

// Hands the work to the worker and waits until it has run.
void EmbeddingEngine::run(std::function<void()> work)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back([&] {
            work();
            done.set_value();
        });
    }
    m_cv.notify_all();
    finished.wait();
}

void EmbeddingEngine::workLoop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        const auto ready = [&] {
            return m_stopping || !m_work.empty()
                || (m_unloadCheckAt && std::chrono::steady_clock::now() >= *m_unloadCheckAt);
        };
        if (m_unloadCheckAt)
            m_cv.wait_until(lock, *m_unloadCheckAt, ready);
        else
            m_cv.wait(lock, ready);
        if (!m_work.empty()) {
            auto work = std::move(m_work.front());
            m_work.pop_front();
            // The model runs without the lock, so cancel() and the accessors answer while a batch is in flight;
            // the fields it touches are the worker's own.
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        if (m_stopping)
            return;
        if (m_unloadCheckAt && std::chrono::steady_clock::now() >= *m_unloadCheckAt) {
            m_unloadCheckAt.reset();
            lock.unlock();
            unloadCheckLocked();
            lock.lock();
        }
    }
}

QList<EmbeddingEngine::Vector> EmbeddingEngine::embedLocked(const QStringList& prompts)
{
    if (prompts.isEmpty())
        return {};
    m_lastUse = m_now();
    QList<Vector> out;
    EmbeddingSession* session = loadedSessionLocked();
    for (const QString& text : prompts) {
        bool cancelled;
        {
            std::lock_guard lock(m_mutex);
            cancelled = m_cancelled;
            if (session && !cancelled)
                ++m_embedded;
        }
        out.append(session && !cancelled ? finish(session->embed(text)) : std::nullopt);
    }
    m_lastUse = m_now();
    scheduleUnloadCheckLocked(idleSeconds);
    return out;
}

EmbeddingSession* EmbeddingEngine::loadedSessionLocked()
{
    if (!m_session) {
        const std::optional<QString> path = m_modelURL ? m_modelURL() : std::nullopt;
        if (!path)
            return nullptr;
        std::optional<EmbeddingSession> loaded = m_loader ? m_loader(*path) : std::nullopt;
        if (!loaded)
            return nullptr;
        std::lock_guard lock(m_mutex);
        m_session = std::move(loaded);
    }
    return &*m_session;
}

bool EmbeddingEngine::unloadIfIdleLocked(double now)
{
    if (!m_session || !m_lastUse || now < *m_lastUse + idleSeconds)
        return false;
    if (m_session->close)
        m_session->close();
    std::lock_guard lock(m_mutex);
    m_session.reset();
    return true;
}

void EmbeddingEngine::scheduleUnloadCheckLocked(double after)
{
    std::lock_guard lock(m_mutex);
    if (m_unloadCheckPending)
        return;
    m_unloadCheckPending = true;
    m_unloadCheckAt = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(after + 1));
}

void EmbeddingEngine::unloadCheckLocked()
{
    {
        std::lock_guard lock(m_mutex);
        m_unloadCheckPending = false;
        m_unloadCheckAt.reset();
    }
    if (!m_session || !m_lastUse)
        return;
    if (unloadIfIdleLocked(m_now()))
        return;
    scheduleUnloadCheckLocked(std::max(0.0, idleSeconds - (m_now() - *m_lastUse)));
}

void EmbeddingEngine::runIdleCheck()
{
    run([this] { unloadCheckLocked(); });
}

bool EmbeddingEngine::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_session.has_value();
}

qint64 EmbeddingEngine::embeddedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_embedded;
}

} // namespace tollvane
