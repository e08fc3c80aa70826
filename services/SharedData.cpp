#include "services/SharedData.h"
#include "services/ShellLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <mutex>

// The compiled-in resources live in a static library; naming their initializer keeps them linked.
static void initSharedResources()
{
    Q_INIT_RESOURCE(shared);
}

namespace tollvane {

namespace {

const QString kCompiledRoot = QStringLiteral(":/");

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, [] { initSharedResources(); });
}

QString join(const QString& root, const QString& relative)
{
    return root.endsWith(u'/') ? root + relative : root + u'/' + relative;
}

[[noreturn]] void stop(const QString& message)
{
    ShellLog::write(message);
    ShellLog::waitUntilWritten();
    qFatal("%s", qUtf8Printable(message));
}

} // namespace

const QList<SharedResource>& SharedData::bundled()
{
    static const QList<SharedResource> resources = {
        {QStringLiteral("shared/glossary"), QStringLiteral("builtin"), QStringLiteral("txt")},
        // The cleanup prompts, loaded and checked at start-up by the prompt catalog.
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-light-v2"), QStringLiteral("md")},
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-local-fewshot-qwen-v2"), QStringLiteral("json")},
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-local-fewshot-v2"), QStringLiteral("json")},
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-local-light-fewshot-qwen-v1"), QStringLiteral("json")},
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-local-light-fewshot-v1"), QStringLiteral("json")},
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-local-light-qwen-v2"), QStringLiteral("md")},
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-local-light-v2"), QStringLiteral("md")},
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-local-qwen-v3"), QStringLiteral("md")},
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-local-v4"), QStringLiteral("md")},
        {QStringLiteral("shared/prompts"), QStringLiteral("dictation-cleanup-v9"), QStringLiteral("md")},
        {QStringLiteral("shared/prompts"), QStringLiteral("language-hedge-line"), QStringLiteral("md")},
        // The meeting structuring's system prompt and the action-item contract its prompts share, loaded when a
        // meeting is first structured.
        {QStringLiteral("shared/prompts"), QStringLiteral("action-items-contract-v4"), QStringLiteral("md")},
        // The ask-your-notes chat's system prompt, loaded with its first question.
        {QStringLiteral("shared/prompts"), QStringLiteral("chat-shared-rules"), QStringLiteral("md")},
        {QStringLiteral("shared/prompts"), QStringLiteral("meeting-structuring-system"), QStringLiteral("md")},
        // The system prompt of note structuring, loaded by the filing steps when they first structure a note.
        {QStringLiteral("shared/prompts"), QStringLiteral("vault-structure-system"), QStringLiteral("md")},
    };
    return resources;
}

QStringList SharedData::resourceRootCandidates()
{
    ensureResources();
    QStringList roots {kCompiledRoot};
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        if (!exeDir.isEmpty() && !roots.contains(exeDir))
            roots << exeDir;
    }
    const QString cwd = QDir::currentPath();
    if (!roots.contains(cwd))
        roots << cwd;
    return roots;
}

Result<QString, QString> SharedData::locate(const SharedResource& resource, const QStringList& roots)
{
    const QString relative = resource.subdirectory + u'/' + resource.name + u'.' + resource.ext;
    for (const QString& root : roots) {
        const QString path = join(root, relative);
        if (QFileInfo(path).isFile())
            return Result<QString, QString>::ok(path);
    }
    QStringList quoted;
    for (const QString& root : roots)
        quoted << u'"' + root + u'"';
    return Result<QString, QString>::failure(
        QStringLiteral("shared/ resource missing: %1 (checked [%2]) — is it listed in services/resources/shared.qrc, "
                       "the resource file of the application's build target?")
            .arg(resource.label(), quoted.join(QStringLiteral(", "))));
}

Result<QString, QString> SharedData::readText(const QString& path, const QString& label)
{
    const auto unreadable = [&] {
        return Result<QString, QString>::failure(
            QStringLiteral("shared/ resource unreadable: %1 at %2").arg(label, path));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable();
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return unreadable();
    if (text.endsWith(u'\n'))
        text.chop(1);
    return Result<QString, QString>::ok(text);
}

QString SharedData::loadText(const QString& name, const QString& ext, const QString& subdirectory)
{
    const SharedResource resource {subdirectory, name, ext};
    const auto path = locate(resource, resourceRootCandidates());
    if (!path)
        stop(path.error());
    auto text = readText(path.value(), resource.label());
    if (!text)
        stop(text.error());
    return std::move(text).value();
}

QStringList SharedData::parseGlossary(const QString& text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

QStringList SharedData::glossaryBuiltinTerms()
{
    return parseGlossary(loadText(QStringLiteral("builtin"), QStringLiteral("txt"), QStringLiteral("shared/glossary")));
}

} // namespace tollvane
