#include "cleanup/PromptCatalog.h"

#include <QFile>
#include <QStringDecoder>
#include <cstdio>
#include <cstdlib>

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
    // Compiled in: a prompt that cannot be read is a defect of the build, not of the user's machine.
    QFile file(QStringLiteral(":/shared/prompts/%1.md").arg(QLatin1String(name)));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = file.open(QIODevice::ReadOnly) ? utf8.decode(file.readAll()) : QString();
    if (!file.isOpen() || utf8.hasError()) {
        std::fprintf(stderr, "prompt resource shared/prompts/%s.md is missing or not UTF-8\n", name);
        std::abort();
    }
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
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
