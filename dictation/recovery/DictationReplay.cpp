#include "dictation/recovery/DictationReplay.h"

#include "diagnostics/MarrowbeckLog.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>

namespace tollvane {

namespace {

struct QueryItem {
    QString name;
    std::optional<QString> value; // none for an item without "="
};

QList<QueryItem> queryItems(const QUrl& url)
{
    QList<QueryItem> items;
    if (!url.hasQuery())
        return items;
    for (const QString& piece : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const QString name = QUrl::fromPercentEncoding(piece.left(eq < 0 ? piece.size() : eq).toUtf8());
        std::optional<QString> value;
        if (eq >= 0)
            value = QUrl::fromPercentEncoding(piece.mid(eq + 1).toUtf8());
        items.append({name, value});
    }
    return items;
}

const QueryItem* first(const QList<QueryItem>& items, const QString& name)
{
    for (const QueryItem& item : items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

// The whole text as a C-locale double, as strtod reads it; no leading blank.
std::optional<double> parseDouble(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

QString canonicalOrClean(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

bool DictationReplayGate::isReplayURL(const QUrl& url)
{
    if (url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    return url.scheme().toLower() == QLatin1String("tollvane") && url.host().toLower() == QLatin1String("debug")
        && url.path() == QLatin1String("/replay-dictation");
}

bool DictationReplayGate::isInside(const QString& path, const QStringList& folders)
{
    const QString target = canonicalOrClean(path);
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString root = canonicalOrClean(folder);
        if (target.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return true;
    }
    return false;
}

QStringList DictationReplayGate::applicationFolders()
{
    return {AppPaths::applicationSupportDir(), AppPaths::cacheDir()};
}

DictationReplayGate::Decision DictationReplayGate::decide(const QUrl& url, bool enabled,
    const std::function<bool(const QString&)>& fileExists, const QStringList& allowedFolders)
{
    if (!isReplayURL(url))
        return Ignore {};
    if (!enabled)
        return Reject {Reason::replayDisabled};
    const QList<QueryItem> items = queryItems(url);
    const QueryItem* file = first(items, QStringLiteral("file"));
    if (!file || !file->value || file->value->isEmpty())
        return Reject {Reason::noFileParameter};
    if (!file->value->startsWith(QLatin1Char('/')))
        return Reject {Reason::relativePath};
    std::optional<double> hold;
    if (const QueryItem* item = first(items, QStringLiteral("hold")); item && item->value) {
        hold = parseDouble(*item->value);
        if (!hold || !std::isfinite(*hold) || *hold <= 0 || *hold > 120)
            return Reject {Reason::badHold};
    }
    if (!isInside(*file->value, allowedFolders))
        return Reject {Reason::outsideAppFolders};
    if (!fileExists || !fileExists(*file->value))
        return Reject {Reason::fileNotFound};
    return Run {{*file->value, hold}};
}

QString DictationReplayGate::rejectLine(Reason reason)
{
    QString text;
    switch (reason) {
    case Reason::replayDisabled:
        text = QStringLiteral("DebugDictationReplayEnabled is off");
        break;
    case Reason::noFileParameter:
        text = QStringLiteral("no file parameter");
        break;
    case Reason::relativePath:
        text = QStringLiteral("file must be an absolute path");
        break;
    case Reason::fileNotFound:
        text = QStringLiteral("file not found");
        break;
    case Reason::badHold:
        text = QStringLiteral("hold must be a number of seconds above 0 and at most 120");
        break;
    case Reason::outsideAppFolders:
        text = QStringLiteral("file must lie inside the application's own folders");
        break;
    }
    return QStringLiteral("dictation replay: ignored, ") + text;
}

DictationReplayState::DictationReplayState(std::function<QDateTime()> now)
    : m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

DictationReplayState& DictationReplayState::shared()
{
    static DictationReplayState state;
    return state;
}

void DictationReplayState::arm(std::vector<float> samples, double holdSeconds)
{
    std::lock_guard lock(m_lock);
    m_armed = Armed {std::move(samples), holdSeconds};
    m_expiresAt = m_now().addMSecs(qint64(std::llround((holdSeconds + 60.0) * 1000.0)));
}

bool DictationReplayState::liveLocked()
{
    if (!m_expiresAt)
        return false;
    if (m_now() >= *m_expiresAt) {
        m_armed.reset();
        m_expiresAt.reset();
        return false;
    }
    return true;
}

bool DictationReplayState::isLive()
{
    std::lock_guard lock(m_lock);
    return liveLocked();
}

std::optional<DictationReplayState::Armed> DictationReplayState::beginCapture()
{
    std::lock_guard lock(m_lock);
    if (!liveLocked() || !m_armed)
        return std::nullopt;
    std::optional<Armed> taken = std::move(m_armed);
    m_armed.reset();
    return taken;
}

void DictationReplayState::disarm()
{
    std::lock_guard lock(m_lock);
    m_armed.reset();
    m_expiresAt.reset();
}

std::vector<std::vector<float>> DictationReplayPacing::buffers(const std::vector<float>& samples, double holdSeconds)
{
    const double wanted = std::round(holdSeconds * sampleRate);
    const size_t target = wanted > 0 ? size_t(wanted) : 0;
    std::vector<float> fed(samples.begin(), samples.begin() + qMin(samples.size(), target));
    fed.resize(target, 0.0f);
    std::vector<std::vector<float>> out;
    for (size_t at = 0; at < fed.size(); at += bufferSamples) {
        std::vector<float> buffer(fed.begin() + at, fed.begin() + qMin(fed.size(), at + bufferSamples));
        buffer.resize(bufferSamples, 0.0f);
        out.push_back(std::move(buffer));
    }
    return out;
}

QString DictationReplayOutput::doneLine(qint64 pasteReadyMs, qint64 textChars)
{
    return QStringLiteral("dictation replay: done paste_ready_ms=%1 text_chars=%2").arg(pasteReadyMs).arg(textChars);
}

std::variant<std::vector<float>, DictationReplayWav::LoadError> DictationReplayWav::load(const QString& path)
{
    auto samples = AudioFileFeed::readWav(path);
    if (!samples || samples.value().empty())
        return LoadError::unreadable;
    return std::move(samples).value();
}

QString DictationReplayWav::errorName(LoadError error)
{
    return error == LoadError::unreadable ? QStringLiteral("unreadable") : QStringLiteral("conversionFailed");
}

void DictationReplayRunner::handle(const QUrl& url, DictationReplayController& controller)
{
    const bool enabled = Prefs::d().boolean(QString::fromLatin1(DictationReplayGate::preferenceKey));
    const auto decision = DictationReplayGate::decide(
        url, enabled, [](const QString& path) { return QFileInfo::exists(path); },
        DictationReplayGate::applicationFolders());
    if (const auto* reject = std::get_if<DictationReplayGate::Reject>(&decision)) {
        MarrowbeckLog::write(DictationReplayGate::rejectLine(reject->reason));
        return;
    }
    if (const auto* run = std::get_if<DictationReplayGate::Run>(&decision)) {
        const DictationReplayRequest request = run->request;
        QTimer::singleShot(0, [request, &controller] {
            DictationReplayRunner::run(request, controller, DictationReplayState::shared(),
                [](const QString& line) { MarrowbeckLog::write(line); }, {});
        });
    }
}

void DictationReplayRunner::run(const DictationReplayRequest& request, DictationReplayController& controller,
    DictationReplayState& state, const std::function<void(const QString&)>& log, Timing timing,
    std::function<void()> done)
{
    const auto finish = [done] {
        if (done)
            done();
    };
    if (controller.isRecordingOrProcessing()) {
        log(QStringLiteral("dictation replay: ignored, a dictation is already running"));
        finish();
        return;
    }
    // The file is read on the thread pool; the rest goes on back on the main thread.
    DictationReplayController* target = &controller;
    DictationReplayState* shared = &state;
    QObject* mainThread = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([=] {
        auto loaded = std::make_shared<std::variant<std::vector<float>, DictationReplayWav::LoadError>>(
            DictationReplayWav::load(request.file));
        QMetaObject::invokeMethod(mainThread, [=] {
            if (const auto* error = std::get_if<DictationReplayWav::LoadError>(loaded.get())) {
                log(QStringLiteral("dictation replay: ignored, could not read ") + request.file + QStringLiteral(" (")
                    + DictationReplayWav::errorName(*error) + QStringLiteral(")"));
                finish();
                return;
            }
            pressAndHold(
                request, std::get<std::vector<float>>(std::move(*loaded)), *target, *shared, log, timing, finish);
        });
    });
}

void DictationReplayRunner::pressAndHold(const DictationReplayRequest& request, std::vector<float> samples,
    DictationReplayController& controller, DictationReplayState& state, const std::function<void(const QString&)>& log,
    Timing timing, const std::function<void()>& finish)
{
    const double hold = request.holdSeconds.value_or(double(samples.size()) / DictationReplayPacing::sampleRate + 0.4);
    state.arm(std::move(samples), hold);
    log(QStringLiteral("dictation replay: press"));
    controller.pushToTalkPressed();

    DictationReplayController* target = &controller;
    DictationReplayState* shared = &state;
    // The wait lives on a QObject of its own, deleted when the session has ended or the polls ran out, or with the
    // application when it quits before either.
    auto* wait = new QObject(QCoreApplication::instance());
    auto* poller = new QTimer(wait);
    poller->setInterval(timing.pollMs);
    auto looks = std::make_shared<int>(0);
    const auto look = [=] {
        ++*looks;
        if (target->isRecordingOrProcessing() && *looks < timing.maxPolls)
            return;
        poller->stop();
        shared->disarm();
        finish();
        wait->deleteLater();
    };
    QObject::connect(poller, &QTimer::timeout, wait, look);
    QTimer::singleShot(int(std::llround(hold * 1000.0)), wait, [=] {
        target->pushToTalkReleased();
        QTimer::singleShot(timing.settleMs, wait, [=] {
            poller->start();
            look();
        });
    });
}

} // namespace tollvane
