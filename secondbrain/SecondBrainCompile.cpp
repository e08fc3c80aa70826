#include "secondbrain/SecondBrainCompile.h"

#include "foundation/TextChars.h"

#include "copilot/agent/AgentWritePolicy.h"
#include "secondbrain/SecondBrainTree.h"

namespace tollvane {

namespace {

bool isBlank(const QString& text)
{
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    return true;
}

} // namespace

QString SecondBrainCompilePlan::titleStem(const QString& relativePath)
{
    QString path = relativePath;
    if (path.toLower().endsWith(QLatin1String(".mdlock")))
        path = path.left(path.size() - 7) + QStringLiteral(".md");
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString last = pieces.isEmpty() ? path : pieces.last();
    const QString lower = last.toLower();
    if (lower.endsWith(QLatin1String(".md")))
        last.chop(3);
    else if (lower.endsWith(QLatin1String(".markdown")))
        last.chop(9);
    return last;
}

QString SecondBrainCompilePlan::slug(const QString& titleStem)
{
    QString out;
    bool pendingDash = false;
    for (const char32_t c : titleStem.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            if (pendingDash && !out.isEmpty())
                out += QLatin1Char('-');
            pendingDash = false;
            out += QString::fromUcs4(&c, 1);
        } else {
            pendingDash = true;
        }
    }
    return out.isEmpty() ? QStringLiteral("untitled") : out;
}

SecondBrainCompilePlan::Compilation SecondBrainCompilePlan::plan(const Source& source,
    const QList<WikiPage>& wikiPages, const QString& indexText, const QString& schemaText, const QString& date)
{
    Compilation c;
    c.sourceRelativePath = source.relativePath;
    c.sourceID = SecondBrainSourceID::of(source.relativePath);
    const QString stem = titleStem(source.relativePath);
    const QString s = slug(stem);
    c.sourcePagePath = SecondBrainPaths::sourcesPrefix + s + QStringLiteral(".md");
    c.plannedPages = {c.sourcePagePath};
    c.sourcePageExists = std::any_of(
        wikiPages.begin(), wikiPages.end(), [&](const WikiPage& page) { return page.path == c.sourcePagePath; });
    c.indexEntry = QStringLiteral("- [[") + s + QStringLiteral("]] (") + c.sourcePagePath + QLatin1Char(')');
    c.indexNeedsUpdate = !indexText.contains(c.sourcePagePath);
    c.logEntry = QStringLiteral("- ") + date + QStringLiteral(": [src:") + c.sourceID + QStringLiteral("] \"") + stem
        + QStringLiteral("\", 1 page touched, 0 contradictions");
    c.promptContext = {source.text, schemaText, wikiPages};
    return c;
}

const QString& SecondBrainCompilePrompt::systemText()
{
    static const QString text = QStringLiteral(
        "You are the sole maintainer of a personal knowledge wiki. You compile a raw source note into\n"
        "the wiki by writing one or more wiki pages. Reuse existing pages and titles instead of forking\n"
        "near-duplicates, and cross-link with [[wikilinks]].\n"
        "\n"
        "Follow the schema rules below exactly.\n"
        "\n"
        "Output format, STRICT. Emit one block per wiki page you write, and nothing else that matters:\n"
        "\n"
        "@@PAGE <vault-relative path under second-brain/wiki/, ending in .md>\n"
        "<the full markdown body of the page>\n"
        "@@END\n"
        "\n"
        "Rules for the output:\n"
        "- Every path must start with second-brain/wiki/ and end with .md. Never write outside it.\n"
        "- You MUST include a block for the reserved source page named in the task.\n"
        "- Each block's body must be non-empty. Do not emit control markers inside a body.\n"
        "- Prose outside @@PAGE/@@END blocks is ignored.");
    return text;
}

SecondBrainCompilePrompt::Built SecondBrainCompilePrompt::build(const SecondBrainCompilePlan::Compilation& c)
{
    QStringList listed;
    for (const SecondBrainCompilePlan::WikiPage& page : c.promptContext.candidatePages)
        listed << QStringLiteral("- ") + page.path;
    const QString pages = listed.isEmpty() ? QStringLiteral("(none yet)") : listed.join(QLatin1Char('\n'));
    QString user = QStringLiteral("Reserved source page (you MUST write this one): ") + c.sourcePagePath;
    user += QStringLiteral("\n\n===== SCHEMA (second-brain/schema.md) =====\n") + c.promptContext.schemaText;
    user += QStringLiteral("\n\n===== EXISTING WIKI PAGES (reuse these before minting new ones) =====\n") + pages;
    user += QStringLiteral("\n\n===== SOURCE TO COMPILE =====\n") + c.promptContext.sourceText;
    return {systemText(), user};
}

QString SecondBrainCompileResponse::Failure::caseName() const
{
    switch (kind) {
    case Case::pathOutsideWiki: return QStringLiteral("pathOutsideWiki");
    case Case::notMarkdown: return QStringLiteral("notMarkdown");
    case Case::emptyBody: return QStringLiteral("emptyBody");
    case Case::forgedFence: return QStringLiteral("forgedFence");
    case Case::noPages: return QStringLiteral("noPages");
    case Case::malformedBlock: return QStringLiteral("malformedBlock");
    case Case::missingSourcePage: return QStringLiteral("missingSourcePage");
    }
    return {};
}

QString SecondBrainCompileResponse::Failure::describe() const
{
    switch (kind) {
    case Case::pathOutsideWiki:
    case Case::notMarkdown:
    case Case::emptyBody:
    case Case::forgedFence: return caseName() + QStringLiteral("(\"") + path + QStringLiteral("\")");
    default: return caseName();
    }
}

std::optional<SecondBrainCompileResponse::Failure> SecondBrainCompileResponse::validate(const QString& path,
    const QStringList& bodyLines, const SecondBrainCompilePlan::Compilation& plan, PageWrite* accepted)
{
    using Case = Failure::Case;
    if (!path.startsWith(SecondBrainPaths::wikiPrefix) || path.contains(QLatin1String("..")))
        return Failure {Case::pathOutsideWiki, path};
    if (!path.toLower().endsWith(QLatin1String(".md")))
        return Failure {Case::notMarkdown, path};
    const QString body = bodyLines.join(QLatin1Char('\n'));
    if (isBlank(body))
        return Failure {Case::emptyBody, path};
    if (AgentWritePolicy::containsFenceMarker(body))
        return Failure {Case::forgedFence, path};
    if (accepted)
        *accepted = {path, body, path == plan.sourcePagePath && plan.sourcePageExists, std::nullopt};
    return std::nullopt;
}

SecondBrainCompileResponse::Outcome SecondBrainCompileResponse::parse(
    const QString& reply, const SecondBrainCompilePlan::Compilation& plan)
{
    using Case = Failure::Case;
    const QStringList lines = reply.split(QLatin1Char('\n'));
    Outcome outcome;
    static const QString start = QStringLiteral("@@PAGE ");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(start))
            continue;
        if (i == lines.size() - 1)
            return {Failure {Case::malformedBlock, {}}, {}};
        const QString path = trimSpacesAndTabs(lines[i].mid(start.size()));
        QStringList body;
        qsizetype j = i + 1;
        for (; j < lines.size(); ++j) {
            if (trimSpacesAndTabs(lines[j]) == QLatin1String("@@END"))
                break;
            if (lines[j].startsWith(start))
                return {Failure {Case::malformedBlock, {}}, {}};
            body << lines[j];
        }
        if (j == lines.size())
            return {Failure {Case::malformedBlock, {}}, {}};
        PageWrite accepted;
        if (auto failure = validate(path, body, plan, &accepted))
            return {failure, {}};
        outcome.pages << accepted;
        i = j;
    }
    if (outcome.pages.isEmpty())
        return {Failure {Case::noPages, {}}, {}};
    if (std::none_of(outcome.pages.begin(), outcome.pages.end(),
            [&](const PageWrite& page) { return page.relativePath == plan.sourcePagePath; }))
        return {Failure {Case::missingSourcePage, {}}, {}};
    return outcome;
}

QString SecondBrainCompileWrites::appending(const QString& text, const QString& line)
{
    if (text.isEmpty())
        return line + QLatin1Char('\n');
    return text + (text.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + line + QLatin1Char('\n');
}

QString SecondBrainCompileWrites::processedPath(const QString& captureRelativePath)
{
    QString name = captureRelativePath.section(QLatin1Char('/'), -1);
    if (name.toLower().endsWith(QLatin1String(".mdlock")))
        name = name.left(name.size() - 7) + QStringLiteral(".md");
    return SecondBrainPaths::processedPrefix + name;
}

QString SecondBrainCompileWrites::withProvenanceFooter(
    const QString& body, const QString& captureRelativePath, const QString& sourceID)
{
    if (body.contains(sourceID))
        return body;
    return body + QStringLiteral("\n\n---\n_Sourced from the immutable capture `") + processedPath(captureRelativePath)
        + QStringLiteral("` (`") + sourceID + QStringLiteral("`). Tollvane never rewrites or deletes a processed capture._");
}

QList<SecondBrainCompileResponse::PageWrite> SecondBrainCompileWrites::writes(
    const QList<SecondBrainCompileResponse::PageWrite>& pages, const SecondBrainCompilePlan::Compilation& plan,
    const QString& logText, const QString& indexText)
{
    QList<SecondBrainCompileResponse::PageWrite> out;
    for (SecondBrainCompileResponse::PageWrite page : pages) {
        if (page.relativePath == plan.sourcePagePath)
            page.body = withProvenanceFooter(page.body, plan.sourceRelativePath, plan.sourceID);
        out << page;
    }
    out << SecondBrainCompileResponse::PageWrite {
        SecondBrainPaths::log, appending(logText, plan.logEntry), true, plan.logEntry};
    if (plan.indexNeedsUpdate)
        out << SecondBrainCompileResponse::PageWrite {
            SecondBrainPaths::index, appending(indexText, plan.indexEntry), true, plan.indexEntry};
    return out;
}

} // namespace tollvane
