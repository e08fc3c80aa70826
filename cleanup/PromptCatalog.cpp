#include "cleanup/PromptCatalog.h"
#include "app/SharedData.h"

// The resources of a static library register only when asked; the macro must stand outside any namespace.
static void registerPromptResources()
{
    Q_INIT_RESOURCE(cleanup_prompts);
}

namespace tollvane {

namespace {

QString loadPrompt(const char* name)
{
    static const bool registered = (registerPromptResources(), true);
    (void)registered;
    return SharedData::loadText(QLatin1String(name), QStringLiteral("md"), QStringLiteral("shared/prompts"));
}

QString withHedgeLine(QString text)
{
    return text.replace(QStringLiteral("{{languageHedgeLine}}"), PromptCatalog::languageHedgeLine());
}

} // namespace

const QString& PromptCatalog::languageHedgeLine()
{
    static const QString text = loadPrompt("language-hedge-line");
    return text;
}

const QString& PromptCatalog::dictationCleanupInstruction()
{
    static const QString text = withHedgeLine(loadPrompt("dictation-cleanup-v9"));
    return text;
}

const QString& PromptCatalog::dictationCleanupLightInstruction()
{
    static const QString text = withHedgeLine(loadPrompt("dictation-cleanup-light-v2"));
    return text;
}

bool LocalPromptLineage::select(const QString& model)
{
    QString name = model.trimmed().toLower();
    if (name.endsWith(QLatin1String(":latest")))
        name.chop(7);
    return name.startsWith(QLatin1String("qwen3:4b-instruct-2507"));
}

} // namespace tollvane
