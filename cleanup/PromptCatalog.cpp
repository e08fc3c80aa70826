#include "cleanup/PromptCatalog.h"

#include "services/SharedData.h"
#include "speech/Glossary.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

namespace tollvane {

const QString PromptCatalog::subdirectory = QStringLiteral("shared/prompts");

namespace {

const QString kHedge = QStringLiteral("language-hedge-line");

struct Loaded {
    QHash<QString, QString> texts; // instructions with placeholders filled, and the hedge line
    QHash<QString, Fewshot> fewshots;
    QStringList problems;
};

// Reads every entry from `roots` and reports each problem instead of stopping.
Loaded loadAll(const QStringList& roots)
{
    Loaded loaded;
    const auto read = [&](const PromptCatalog::Entry& entry) -> std::optional<QString> {
        const SharedResource resource {PromptCatalog::subdirectory, entry.resource, entry.ext()};
        const auto path = SharedData::locate(resource, roots);
        if (!path) {
            loaded.problems << path.error();
            return std::nullopt;
        }
        auto text = SharedData::readText(path.value(), resource.label());
        if (!text) {
            loaded.problems << text.error();
            return std::nullopt;
        }
        return std::move(text).value();
    };
    // The hedge line fills the other instructions, so it comes first.
    QString hedge;
    for (const auto& entry : PromptCatalog::entries()) {
        if (entry.resource == kHedge) {
            if (auto text = read(entry)) {
                hedge = *text;
                loaded.texts.insert(kHedge, hedge);
            }
        }
    }
    for (const auto& entry : PromptCatalog::entries()) {
        if (entry.resource == kHedge)
            continue;
        if (entry.kind == PromptCatalog::Kind::fewshot) {
            const auto text = read(entry);
            const auto parsed = PromptCatalog::parseFewshot(text.value_or(QString()), entry.resource);
            if (!parsed) {
                loaded.problems << parsed.error();
                continue;
            }
            loaded.fewshots.insert(entry.resource, parsed.value());
        } else if (auto text = read(entry)) {
            loaded.texts.insert(entry.resource, PromptCatalog::fillPlaceholders(*text, hedge));
        }
    }
    return loaded;
}

std::once_flag gOnce;
Loaded* gLoaded = nullptr;

const Loaded& catalog()
{
    std::call_once(gOnce, [] { gLoaded = new Loaded(loadAll(SharedData::resourceRootCandidates())); });
    return *gLoaded;
}

[[noreturn]] void stopMissing(const QString& message)
{
    qFatal("%s", qUtf8Printable(message));
}

QString text(const char* resource)
{
    const QString key = QString::fromLatin1(resource);
    const auto& loaded = catalog();
    const auto it = loaded.texts.constFind(key);
    if (it == loaded.texts.constEnd()) {
        // Only reachable when start-up skipped preload(): the same defect, stopped in the same words.
        stopMissing(QStringLiteral("shared/ resource missing: %1/%2.md").arg(PromptCatalog::subdirectory, key));
    }
    return *it;
}

Fewshot fewshot(const char* resource)
{
    const QString key = QString::fromLatin1(resource);
    const auto& loaded = catalog();
    const auto it = loaded.fewshots.constFind(key);
    if (it == loaded.fewshots.constEnd())
        stopMissing(QStringLiteral("%1/%2.json is missing or malformed").arg(PromptCatalog::subdirectory, key));
    return *it;
}

} // namespace

const QList<PromptCatalog::Entry>& PromptCatalog::entries()
{
    static const QList<Entry> list = {
        {kHedge, Kind::text},
        {QStringLiteral("dictation-cleanup-v9"), Kind::instruction},
        {QStringLiteral("dictation-cleanup-light-v2"), Kind::instruction},
        {QStringLiteral("dictation-cleanup-local-v4"), Kind::instruction},
        {QStringLiteral("dictation-cleanup-local-light-v2"), Kind::instruction},
        {QStringLiteral("dictation-cleanup-local-qwen-v3"), Kind::instruction},
        {QStringLiteral("dictation-cleanup-local-light-qwen-v2"), Kind::instruction},
        {QStringLiteral("dictation-cleanup-local-fewshot-v2"), Kind::fewshot},
        {QStringLiteral("dictation-cleanup-local-light-fewshot-v1"), Kind::fewshot},
        {QStringLiteral("dictation-cleanup-local-fewshot-qwen-v2"), Kind::fewshot},
        {QStringLiteral("dictation-cleanup-local-light-fewshot-qwen-v1"), Kind::fewshot},
    };
    return list;
}

QStringList PromptCatalog::preload()
{
    return catalog().problems;
}

QStringList PromptCatalog::check(const QStringList& roots)
{
    return loadAll(roots).problems;
}

QString PromptCatalog::fillPlaceholders(QString text, const QString& hedgeLine)
{
    // Plain replacement: the placeholder table holds this one key.
    text.replace(QStringLiteral("{{languageHedgeLine}}"), hedgeLine);
    return text;
}

Result<Fewshot, QString> PromptCatalog::parseFewshot(const QString& json, const QString& resource)
{
    const auto malformed = [&] {
        return Result<Fewshot, QString>::failure(
            QStringLiteral("%1/%2.json is missing or malformed").arg(subdirectory, resource));
    };
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return malformed();
    Fewshot pairs;
    for (const auto& value : doc.array()) {
        const auto object = value.toObject();
        const auto user = object.value(QStringLiteral("user"));
        const auto assistant = object.value(QStringLiteral("assistant"));
        if (!value.isObject() || !user.isString() || !assistant.isString())
            return malformed();
        pairs.append({user.toString(), assistant.toString()});
    }
    return Result<Fewshot, QString>::ok(pairs);
}

QString PromptCatalog::languageHedgeLine()
{
    return text("language-hedge-line");
}
QString PromptCatalog::dictationCleanupInstruction()
{
    return text("dictation-cleanup-v9");
}
QString PromptCatalog::dictationCleanupLightInstruction()
{
    return text("dictation-cleanup-light-v2");
}
QString PromptCatalog::dictationCleanupLocalInstruction()
{
    return text("dictation-cleanup-local-v4");
}
QString PromptCatalog::dictationCleanupLocalLightInstruction()
{
    return text("dictation-cleanup-local-light-v2");
}
QString PromptCatalog::dictationCleanupQwenInstruction()
{
    return text("dictation-cleanup-local-qwen-v3");
}
QString PromptCatalog::dictationCleanupQwenLightInstruction()
{
    return text("dictation-cleanup-local-light-qwen-v2");
}
Fewshot PromptCatalog::dictationCleanupLocalFewshot()
{
    return fewshot("dictation-cleanup-local-fewshot-v2");
}
Fewshot PromptCatalog::dictationCleanupLocalLightFewshot()
{
    return fewshot("dictation-cleanup-local-light-fewshot-v1");
}
Fewshot PromptCatalog::dictationCleanupQwenFewshot()
{
    return fewshot("dictation-cleanup-local-fewshot-qwen-v2");
}
Fewshot PromptCatalog::dictationCleanupQwenLightFewshot()
{
    return fewshot("dictation-cleanup-local-light-fewshot-qwen-v1");
}

QString PromptCatalog::toneParagraph(CleanupTone tone)
{
    QString direction;
    switch (tone) {
    case CleanupTone::standard:
        return {};
    case CleanupTone::formal:
        direction = QStringLiteral("Write the cleaned text in a formal, professional register: expand contractions, "
                                   "prefer precise standard vocabulary over slang and idiom, and use complete, well "
                                   "formed sentences.");
        break;
    case CleanupTone::casual:
        direction = QStringLiteral("Write the cleaned text in a casual, conversational register: prefer "
                                   "contractions, plain everyday words, and short direct sentences.");
        break;
    }
    QString paragraph = QStringLiteral(
        "\n\nTONE (this overrides rule 4, for register only): {{toneDirection}} This is the ONE exception to rule "
        "4's ban on rewording, and it is limited to register: you may change HOW something is said, never WHAT is "
        "said. Never add a fact, never drop a fact, never change what the speaker means, and never change any name, "
        "number, date, quantity, or technical term.\n");
    paragraph.replace(QStringLiteral("{{toneDirection}}"), direction);
    return paragraph;
}

Fewshot PromptCatalog::toneFewshot(CleanupTone tone)
{
    switch (tone) {
    case CleanupTone::standard:
        return {};
    case CleanupTone::casual:
        return {
            {QStringLiteral("I would like to advise you that the shipment will arrive on Tuesday"),
                QStringLiteral("The shipment arrives on Tuesday.")},
            {QStringLiteral("we should utilize the spare key prior to contacting the locksmith"),
                QStringLiteral("We should use the spare key before we call the locksmith.")},
            {QStringLiteral("kindly inform me at your earliest convenience regarding the venue"),
                QStringLiteral("Let me know on the venue whenever you get a chance.")},
        };
    case CleanupTone::formal:
        return {
            {QStringLiteral("so yeah we gotta grab a bunch of stuff for the picnic on Saturday"),
                QStringLiteral("We need to buy several items for the picnic on Saturday.")},
            {QStringLiteral("the bike is super light and the old one was kinda heavy"),
                QStringLiteral("The bicycle is very light, and the previous one was somewhat heavy.")},
            {QStringLiteral("I gotta check with the dentist before we lock in a date"),
                QStringLiteral("I must check with the dentist before we confirm a date.")},
        };
    }
    return {};
}

QString PromptCatalog::dictationInstruction(const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone)
{
    const QString base
        = intensity == CleanupIntensity::light ? dictationCleanupLightInstruction() : dictationCleanupInstruction();
    return base + toneParagraph(tone) + Glossary::correctionInstruction(glossary);
}

LocalPromptLineage LocalPromptLineages::select(const QString& model)
{
    QString name = model.trimmed().toLower();
    if (name.endsWith(QLatin1String(":latest")))
        name.chop(7);
    return name.startsWith(QLatin1String("qwen3:4b-instruct-2507")) ? LocalPromptLineage::qwen
                                                                    : LocalPromptLineage::generic;
}

QString LocalPromptLineages::instruction(LocalPromptLineage lineage, CleanupIntensity intensity, CleanupTone tone)
{
    const bool light = intensity == CleanupIntensity::light;
    const QString base = lineage == LocalPromptLineage::qwen
        ? (light ? PromptCatalog::dictationCleanupQwenLightInstruction()
                 : PromptCatalog::dictationCleanupQwenInstruction())
        : (light ? PromptCatalog::dictationCleanupLocalLightInstruction()
                 : PromptCatalog::dictationCleanupLocalInstruction());
    return base + PromptCatalog::toneParagraph(tone);
}

Fewshot LocalPromptLineages::fewshot(LocalPromptLineage lineage, CleanupIntensity intensity, CleanupTone tone)
{
    const bool light = intensity == CleanupIntensity::light;
    Fewshot pairs = lineage == LocalPromptLineage::qwen
        ? (light ? PromptCatalog::dictationCleanupQwenLightFewshot() : PromptCatalog::dictationCleanupQwenFewshot())
        : (light ? PromptCatalog::dictationCleanupLocalLightFewshot() : PromptCatalog::dictationCleanupLocalFewshot());
    pairs += PromptCatalog::toneFewshot(tone);
    return pairs;
}

} // namespace tollvane
