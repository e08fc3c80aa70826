#include "speech/MultilingualModelPlan.h"

#include "services/Notifier.h"
#include "design/L10n.h"
#include "foundation/MainThread.h"
#include "platform/settings/UserDefaults.h"
#include "speech/LanguageCatalog.h"
#include "speech/ModelCatalog.h"
#include "speech/Transcriber.h"

#include <QThreadPool>

namespace tollvane {

MultilingualModelPlan MultilingualModelPlan::decide(const QString& dictationLanguage, const QString& currentModelID)
{
    const bool english = dictationLanguage == QLatin1String("en");
    const auto current = ModelCatalog::model(currentModelID);
    if (current && (english || current->isMultilingual))
        return {};
    QString target = QStringLiteral("small.en");
    if (!english)
        if (const auto recommended = ModelCatalog::multilingualRecommended())
            target = recommended->id;
    if (target == currentModelID)
        return {};
    const auto entry = ModelCatalog::model(target);
    if (!entry)
        return {};
    if (english || entry->isMultilingual)
        return {Kind::switchTo, target, currentModelID};
    return {};
}

MultilingualModelDownload::Services MultilingualModelDownload::Services::live()
{
    return {&Transcriber::shared(), &UserDefaults::standard(),
        [](const QString& title, const QString& body) { Notifier::warn(title, body); }, {}};
}

void MultilingualModelDownload::applyIfNeeded(Services services)
{
    const QString language = QStringLiteral("en");
    const QString current = services.defaults->string(QStringLiteral("model")).value_or(QStringLiteral("small.en"));
    MultilingualModelPlan plan = MultilingualModelPlan::decide(language, current);
    if (plan.kind == MultilingualModelPlan::Kind::switchTo) {
        const auto target = ModelCatalog::model(plan.modelID);
        if (!target || !target->isBundled)
            plan = {};
    }
    QThreadPool::globalInstance()->start([services, plan, language] {
        const auto notify = [&](const QString& title, const QString& body) {
            if (services.warn)
                MainThread::async([warn = services.warn, title, body] { warn(title, body); });
        };
        if (plan.kind == MultilingualModelPlan::Kind::switchTo) {
            const auto table = QStringLiteral("Shell");
            const auto entry = ModelCatalog::model(plan.modelID);
            notify(L10n::string(QStringLiteral("shell.transcriber.multilingual_download_started_title"), table,
                       QStringLiteral("Downloading the multilingual voice model")),
                L10n::format(L10n::string(QStringLiteral("shell.transcriber.multilingual_download_started_body"), table,
                                 QStringLiteral("Downloading the multilingual voice model (%d MB). Dictation keeps "
                                                "working in the current language until it is ready.")),
                    {qint64(entry ? entry->approxDownloadMB : 0)}));
            if (services.transcriber->warmUp(plan.modelID)) {
                services.defaults->set(QStringLiteral("model"), plan.modelID);
                notify(L10n::string(QStringLiteral("shell.transcriber.multilingual_download_ready_title"), table,
                           QStringLiteral("Multilingual voice model ready")),
                    L10n::format(L10n::string(QStringLiteral("shell.transcriber.multilingual_download_ready_body"),
                                     table, QStringLiteral("You can now dictate in %@.")),
                        {LanguageCatalog::englishName(language)}));
            } else {
                notify(L10n::string(QStringLiteral("shell.transcriber.multilingual_download_failed_title"), table,
                           QStringLiteral("Couldn't download the multilingual voice model")),
                    L10n::string(QStringLiteral("shell.transcriber.multilingual_download_failed_body"), table,
                        QStringLiteral("Dictation keeps working in the current language. Reconnect and try again "
                                       "in Settings.")));
            }
        }
        if (services.finished)
            services.finished();
    });
}

} // namespace tollvane
