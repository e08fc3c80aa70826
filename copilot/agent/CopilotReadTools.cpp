#include "copilot/agent/CopilotReadTools.h"
#include "copilot/agent/AgentWritePolicy.h"
#include "copilot/agent/CopilotNoteNames.h"

#include "graph/GraphBuilder.h"
#include "meetings/attribution/MeetingTranscriptSplit.h"
#include "search/BacklinkRows.h"
#include "search/NoteBacklinkIndex.h"
#include "search/NoteRetrieval.h"
#include "search/NotesSearchIndex.h"
#include "vault/FrontmatterBlock.h"
#include "vault/VaultScan.h"
#include "vault/VaultTaskFold.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <sys/stat.h>

namespace tollvane {

namespace {

using Snapshot = std::shared_ptr<const CopilotVaultSnapshot>;

// The indexes over the snapshot, built the first time a tool of the turn needs one. The tools of one registry run
// on one turn's thread, one at a time.
struct Indexes {
    std::optional<NotesSearchIndex> search;
    std::optional<NoteBacklinkIndex> backlinks;
    std::optional<BacklinkRowsIndex> rows;
    std::optional<CopilotNoteNames> names;
};

const QString pathSchema = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"relative_path\":{\"type\":\"string\",\"description\":\"vault-relative "
    "path of the note, as listed, or its title\"}},\"required\":[\"relative_path\"]}");
const QString pagedSchema = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"relative_path\":{\"type\":\"string\",\"description\":\"vault-relative "
    "path of the note, as listed, or its title\"},\"offset\":{\"type\":\"integer\",\"description\":\"character to start at, "
    "from next_offset\"}},\"required\":[\"relative_path\"]}");
const QString limitSchema = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"limit\":{\"type\":\"integer\",\"description\":\"at most 20\"}}}");

QString argString(const AgentToolCall& call, const QString& key)
{
    return call.arguments.toObject().value(key).toString();
}

int argInt(const AgentToolCall& call, const QString& key, int fallback, int low, int high)
{
    const QJsonValue value = call.arguments.toObject().value(key);
    if (!value.isDouble())
        return fallback;
    return int(std::clamp(value.toDouble(), double(low), double(high)));
}

QString relativeOf(const CopilotVaultSnapshot& s, const VaultDoc& doc)
{
    return GraphBuilder::relativePath(doc.path, s.vaultRoot);
}

// The path a note is shown under: the name the model knows it by, a sealed note's as a plain one's.
QString shownOf(const CopilotVaultSnapshot& s, const VaultDoc& doc)
{
    return CopilotNoteNames::shown(relativeOf(s, doc));
}

QJsonObject noteRow(const CopilotVaultSnapshot& s, const VaultDoc& doc)
{
    return {{QStringLiteral("relative_path"), shownOf(s, doc)}, {QStringLiteral("title"), doc.title}};
}

// The note path a call names, as the note's file: a plain name of a sealed note, a title or a wikilink's text too.
QString namedPath(const CopilotVaultSnapshot& s, Indexes& built, const AgentToolCall& call)
{
    if (!built.names)
        built.names.emplace(s.vaultRoot, s.docs);
    return built.names->resolve(argString(call, QStringLiteral("relative_path")));
}

// A listing cut to `limit` rows, with the full count so the model knows what it did not see.
QJsonObject listing(const QString& key, const QJsonArray& all, int limit)
{
    QJsonArray shown;
    for (qsizetype i = 0; i < all.size() && i < limit; ++i)
        shown.append(all.at(i));
    QJsonObject out{{key, shown}, {QStringLiteral("total"), all.size()}};
    if (all.size() > limit)
        out.insert(QStringLiteral("truncated"), true);
    return out;
}

// What one UTF-16 unit costs in the compact JSON of a result: its UTF-8 bytes, escaped where JSON escapes.
int jsonBytes(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'"' || u == u'\\' || u == u'\n' || u == u'\t' || u == u'\r' || u == u'\b' || u == u'\f')
        return 2;
    if (u < 0x20)
        return 6;
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    return c.isSurrogate() ? 2 : 3; // a pair is four bytes
}

qsizetype jsonBytes(QStringView text)
{
    qsizetype n = 0;
    for (const QChar c : text)
        n += jsonBytes(c);
    return n;
}

// One page of a note from grapheme `offset`: at most pageCharacters graphemes, and never more than fits under the
// result cap, so a note of long graphemes (emoji sequences, stacked marks) is read in shorter pages instead of none.
QJsonObject page(const QString& path, const QString& title, const QString& text, qsizetype offset)
{
    const qsizetype budget = std::max<qsizetype>(
        1000, CopilotReadTools::maxResultBytes - 600 - jsonBytes(path) - jsonBytes(title));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype index = 0;
    qsizetype begin = offset == 0 ? 0 : -1;
    qsizetype end = -1;
    qsizetype taken = 0;
    qsizetype bytes = 0;
    qsizetype previous = 0;
    qsizetype position = 0;
    while ((position = finder.toNextBoundary()) > 0) {
        ++index;
        if (index > offset && end < 0) {
            const qsizetype cost = jsonBytes(QStringView(text).mid(previous, position - previous));
            if (taken > 0 && (taken == CopilotReadTools::pageCharacters || bytes + cost > budget)) {
                end = previous;
            } else {
                bytes += cost;
                ++taken;
            }
        }
        if (index == offset)
            begin = position;
        previous = position;
    }
    const qsizetype total = index;
    if (begin < 0)
        begin = text.size();
    if (end < 0)
        end = text.size();
    QJsonObject out{{QStringLiteral("relative_path"), CopilotNoteNames::shown(path)}, {QStringLiteral("title"), title},
        {QStringLiteral("offset"), offset}, {QStringLiteral("total_chars"), total},
        {QStringLiteral("text"), text.mid(begin, end - begin)}};
    if (offset + taken < total)
        out.insert(QStringLiteral("next_offset"), offset + taken);
    return out;
}

struct OpenedNote {
    std::optional<VaultDoc> doc;
    std::optional<CopilotToolResult> failure;
    QString relativePath;
};

// The note at a path the model gave, read fresh from disk through the read rule.
OpenedNote openNote(const CopilotVaultSnapshot& s, Indexes& built, const QString& tool, const AgentToolCall& call)
{
    const AgentWritePolicy::TargetDecision target = AgentWritePolicy::readTarget(namedPath(s, built, call), s.vaultRoot);
    if (!target.allowed)
        return {std::nullopt, CopilotToolResult::refused(tool, target.code, target.message), {}};
    struct stat st {};
    const QByteArray native = QFile::encodeName(target.allowed->url);
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {std::nullopt,
            CopilotToolResult::error(tool, QStringLiteral("not_found"),
                QStringLiteral("There is no note at that path. Use search_vault or list_recent to find one.")),
            {}};
    const std::optional<VaultDoc> doc = VaultLibrary::doc(target.allowed->url, s.vaultRoot, {}, s.lockState);
    if (!doc)
        return {std::nullopt, CopilotToolResult::error(tool, QStringLiteral("not_found"), QStringLiteral("There is no note at that path.")), {}};
    if (doc->isLocked)
        return {std::nullopt,
            CopilotToolResult::refused(tool, AgentWritePolicy::lockedCode,
                QStringLiteral("That note is sealed and the vault is locked, so it cannot be read. Ask to unlock the "
                               "vault first.")),
            {}};
    if (doc->isDamaged)
        return {std::nullopt, CopilotToolResult::error(tool, QStringLiteral("unreadable"), QStringLiteral("That note could not be read.")), {}};
    return {doc, std::nullopt, target.allowed->relativePath};
}

// A note of the snapshot named by the call, for the tools that read the index rather than the file.
std::variant<VaultDoc, CopilotToolResult> indexedNote(
    const CopilotVaultSnapshot& s, Indexes& built, const QString& tool, const AgentToolCall& call)
{
    const AgentWritePolicy::TargetDecision target = AgentWritePolicy::readTarget(namedPath(s, built, call), s.vaultRoot);
    if (!target.allowed)
        return CopilotToolResult::refused(tool, target.code, target.message);
    const auto it = s.docsByRelativePath.constFind(target.allowed->relativePath);
    if (it == s.docsByRelativePath.cend())
        return CopilotToolResult::error(tool, QStringLiteral("not_found"), QStringLiteral("There is no note at that path."));
    return it.value();
}

QJsonObject nodeRow(const GraphNode& node)
{
    return {{QStringLiteral("id"), node.id.text()}, {QStringLiteral("label"), node.label},
        {QStringLiteral("type"), node.fileType.text()},
        {QStringLiteral("relative_path"), CopilotNoteNames::shown(node.sourceFile.text())}};
}

CopilotToolResult searchVault(const CopilotVaultSnapshot& s, Indexes& built, const AgentToolCall& call)
{
    const QString tool = QStringLiteral("search_vault");
    const QString query = argString(call, QStringLiteral("query")).trimmed();
    if (query.isEmpty())
        return CopilotToolResult::error(tool, QStringLiteral("missing_query"), QStringLiteral("search_vault needs a non-empty \"query\" string."));
    const int limit = argInt(call, QStringLiteral("limit"), CopilotReadTools::searchLimit, 1, CopilotReadTools::searchLimit);
    if (!built.search)
        built.search.emplace(s.docs, nullptr);
    const NotesSearchIndex& index = *built.search;
    const VaultDocs found = NotesSortPlan::sorted(index.ranked(query, std::nullopt, NoteSortMode::relevance), NoteSortMode::relevance);
    const QStringList terms = NoteRetrieval::tokens(query);
    QJsonArray rows;
    for (const VaultDoc& doc : found) {
        QJsonObject row = noteRow(s, doc);
        if (rows.size() < limit && !doc.isLocked)
            row.insert(QStringLiteral("excerpt"), NoteRetrieval::excerpt(doc, terms, 240));
        rows.append(row);
    }
    QJsonObject payload = listing(QStringLiteral("results"), rows, limit);
    payload.insert(QStringLiteral("query"), query);
    return CopilotToolResult::ok(tool, payload);
}

CopilotToolResult listRecent(const CopilotVaultSnapshot& s, const AgentToolCall& call)
{
    VaultDocs docs = s.docs;
    std::stable_sort(docs.begin(), docs.end(), [](const VaultDoc& a, const VaultDoc& b) {
        return a.modified.value_or(QDateTime()) > b.modified.value_or(QDateTime());
    });
    QJsonArray rows;
    for (const VaultDoc& doc : docs) {
        QJsonObject row = noteRow(s, doc);
        if (doc.modified)
            row.insert(QStringLiteral("modified"), doc.modified->toUTC().toString(Qt::ISODate));
        rows.append(row);
    }
    const int limit = argInt(call, QStringLiteral("limit"), 10, 1, CopilotReadTools::listLimit);
    return CopilotToolResult::ok(QStringLiteral("list_recent"), listing(QStringLiteral("notes"), rows, limit));
}

CopilotToolResult readNote(const CopilotVaultSnapshot& s, Indexes& built, const AgentToolCall& call, bool transcript)
{
    const QString tool = transcript ? QStringLiteral("read_transcript") : QStringLiteral("read_note");
    const OpenedNote opened = openNote(s, built, tool, call);
    if (opened.failure)
        return *opened.failure;
    QString text = opened.doc->bodyText();
    if (transcript) {
        const auto parts = MeetingTranscriptSplit::split(text);
        if (!parts.transcript)
            return CopilotToolResult::error(tool, QStringLiteral("no_transcript"),
                QStringLiteral("That note has no transcript. Use read_note to read it."));
        text = *parts.transcript;
    }
    const int offset = argInt(call, QStringLiteral("offset"), 0, 0, std::numeric_limits<int>::max());
    return CopilotToolResult::ok(tool, page(opened.relativePath, opened.doc->title, text, offset));
}

CopilotToolResult backlinks(const CopilotVaultSnapshot& s, Indexes& built, const AgentToolCall& call)
{
    const QString tool = QStringLiteral("backlinks");
    const auto note = indexedNote(s, built, tool, call);
    if (const auto* failure = std::get_if<CopilotToolResult>(&note))
        return *failure;
    const VaultDoc& doc = std::get<VaultDoc>(note);
    QJsonArray rows;
    if (!built.rows)
        built.rows = BacklinkRowsIndex::build(s.graph, s.docs, s.vaultRoot);
    if (!built.backlinks)
        built.backlinks = NoteBacklinkIndex::build(s.docs, nullptr);
    for (const BacklinkListModel::Row& row : built.rows->rows(doc, s.docs, s.vaultRoot))
        rows.append(QJsonObject{{QStringLiteral("relative_path"),
                                    CopilotNoteNames::shown(GraphBuilder::relativePath(row.id, s.vaultRoot))},
            {QStringLiteral("title"), row.title}, {QStringLiteral("folder"), row.notebook}});
    QJsonObject payload = listing(QStringLiteral("notes"), rows, CopilotReadTools::listLimit);
    payload.insert(QStringLiteral("count"), built.backlinks->count(doc.path));
    payload.insert(QStringLiteral("stale"), s.graphIsStale());
    return CopilotToolResult::ok(tool, payload);
}

std::optional<GraphNode> documentNode(const VaultGraph& graph, const QString& relativePath)
{
    for (const GraphNode& node : graph.nodes)
        if (node.fileType == QLatin1String("document") && node.sourceFile == relativePath)
            return node;
    return std::nullopt;
}

CopilotToolResult related(const CopilotVaultSnapshot& s, Indexes& built, const AgentToolCall& call)
{
    const QString tool = QStringLiteral("related_1hop");
    const auto note = indexedNote(s, built, tool, call);
    if (const auto* failure = std::get_if<CopilotToolResult>(&note))
        return *failure;
    QJsonArray rows;
    if (s.graph)
        if (const auto node = documentNode(*s.graph, relativeOf(s, std::get<VaultDoc>(note))))
            for (const GraphNode& neighbor : s.graph->neighbors(node->id))
                rows.append(nodeRow(neighbor));
    QJsonObject payload = listing(QStringLiteral("related"), rows, CopilotReadTools::listLimit);
    payload.insert(QStringLiteral("stale"), s.graphIsStale());
    return CopilotToolResult::ok(tool, payload);
}

CopilotToolResult projectCluster(const CopilotVaultSnapshot& s, const AgentToolCall& call)
{
    const QString tool = QStringLiteral("project_cluster");
    const QString project = argString(call, QStringLiteral("project")).trimmed();
    if (project.isEmpty())
        return CopilotToolResult::error(tool, QStringLiteral("missing_project"), QStringLiteral("project_cluster needs a non-empty \"project\" string."));
    QSet<QString> seen;
    QJsonArray rows;
    for (const VaultDoc& doc : s.docs)
        if (doc.project.compare(project, Qt::CaseInsensitive) == 0 && !seen.contains(relativeOf(s, doc))) {
            seen.insert(relativeOf(s, doc));
            rows.append(noteRow(s, doc));
        }
    if (s.graph)
        for (const GraphNode& node : s.graph->nodes) {
            if (node.fileType != QLatin1String("project") || node.label.compare(project, Qt::CaseInsensitive) != 0)
                continue;
            for (const GraphNode& neighbor : s.graph->neighbors(node.id))
                if (neighbor.fileType == QLatin1String("document") && !seen.contains(neighbor.sourceFile)) {
                    seen.insert(neighbor.sourceFile);
                    rows.append(QJsonObject {{QStringLiteral("relative_path"), CopilotNoteNames::shown(neighbor.sourceFile.text())},
                        {QStringLiteral("title"), neighbor.label}});
                }
        }
    QJsonObject payload = listing(QStringLiteral("notes"), rows, CopilotReadTools::listLimit);
    payload.insert(QStringLiteral("project"), project);
    payload.insert(QStringLiteral("stale"), s.graphIsStale());
    return CopilotToolResult::ok(tool, payload);
}

CopilotToolResult actionItems(const CopilotVaultSnapshot& s, const AgentToolCall& call)
{
    QJsonArray rows;
    for (const VaultDoc& doc : s.docs) {
        if (doc.isLocked || doc.isDamaged)
            continue;
        const auto folded = VaultLibrary::foldTasks(
            doc.bodyText(), doc.title, doc.folder, doc.path, false, VaultLibrary::sharedDateDetector());
        for (const SourcedTask& task : folded.open) {
            QJsonObject row{{QStringLiteral("text"), task.text}, {QStringLiteral("source_file"), shownOf(s, doc)}};
            if (task.due)
                row.insert(QStringLiteral("due"), task.due->toUTC().toString(Qt::ISODate));
            rows.append(row);
        }
    }
    const int limit = argInt(call, QStringLiteral("limit"), CopilotReadTools::listLimit, 1, CopilotReadTools::listLimit);
    return CopilotToolResult::ok(QStringLiteral("list_action_items"), listing(QStringLiteral("items"), rows, limit));
}

// The "session" value of a note file's frontmatter.
std::optional<QString> sessionOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString head = QString::fromUtf8(file.read(16384));
    const FrontmatterBlock block = FrontmatterBlock::locate(head);
    std::optional<QString> found;
    block.forEachLine(head, [&](QStringView line) {
        if (!line.startsWith(QLatin1String("session:")))
            return true;
        found = line.mid(8).trimmed().toString();
        return false;
    });
    return found;
}

CopilotToolResult findBySession(const CopilotVaultSnapshot& s, const AgentToolCall& call)
{
    const QString tool = QStringLiteral("find_note_by_session");
    const QString id = argString(call, QStringLiteral("session_id")).trimmed();
    if (id.isEmpty())
        return CopilotToolResult::error(tool, QStringLiteral("missing_session_id"), QStringLiteral("find_note_by_session needs a non-empty \"session_id\" string."));
    for (const VaultDoc& doc : s.docs) {
        // Only meeting notes carry a session, and a sealed one is not read here.
        if (doc.isLocked || !doc.path.endsWith(QLatin1String(".md")) || !MeetingTranscriptSplit::sections(doc.bodyText()))
            continue;
        if (sessionOf(doc.path) == id)
            return CopilotToolResult::ok(tool, noteRow(s, doc));
    }
    return CopilotToolResult::error(tool, QStringLiteral("not_found"), QStringLiteral("No meeting note carries that session id."));
}

// The last guard of the byte budget: a result no tool should produce is not sent whole.
AgentTool capped(AgentTool tool)
{
    tool.run = [name = tool.name, run = std::move(tool.run)](const AgentToolCall& call) {
        CopilotToolResult result = run(call);
        if (result.canonicalBytes() > CopilotReadTools::maxResultBytes)
            return CopilotToolResult::error(name, QStringLiteral("result_too_large"),
                QStringLiteral("The result was too large to return. Ask for less: a smaller limit or a later offset."));
        return result;
    };
    return tool;
}

} // namespace

const QStringList& CopilotReadTools::names()
{
    static const QStringList all = {QStringLiteral("backlinks"), QStringLiteral("find_note_by_session"),
        QStringLiteral("list_action_items"), QStringLiteral("list_recent"), QStringLiteral("project_cluster"),
        QStringLiteral("read_note"), QStringLiteral("read_transcript"), QStringLiteral("related_1hop"),
        QStringLiteral("search_vault")};
    return all;
}

QList<AgentTool> CopilotReadTools::tools(Snapshot snapshot)
{
    auto over = [snapshot](auto fn) {
        return [snapshot, fn](const AgentToolCall& call) { return fn(*snapshot, call); };
    };
    auto indexes = std::make_shared<Indexes>();
    auto withIndexes = [snapshot, indexes](auto fn) {
        return [snapshot, indexes, fn](const AgentToolCall& call) { return fn(*snapshot, *indexes, call); };
    };
    QList<AgentTool> out = {
        {QStringLiteral("search_vault"),
            QStringLiteral("Search the notes for words. Gives matching notes, best first, with a short excerpt each; "
                           "open a note before you rely on it."),
            QStringLiteral("{\"type\":\"object\",\"properties\":{\"query\":{\"type\":\"string\",\"description\":"
                           "\"words to look for\"},\"limit\":{\"type\":\"integer\",\"description\":\"at most 10\"}},"
                           "\"required\":[\"query\"]}"),
            withIndexes(&searchVault)},
        {QStringLiteral("list_recent"), QStringLiteral("List the most recently changed notes."), limitSchema, over(&listRecent)},
        {QStringLiteral("read_note"),
            QStringLiteral("Open a note and read its body, 4000 characters at a time; pass next_offset to read on."),
            pagedSchema,
            withIndexes([](const CopilotVaultSnapshot& s, Indexes& i, const AgentToolCall& c) { return readNote(s, i, c, false); })},
        {QStringLiteral("read_transcript"),
            QStringLiteral("Open a meeting note and read its transcript, 4000 characters at a time."), pagedSchema,
            withIndexes([](const CopilotVaultSnapshot& s, Indexes& i, const AgentToolCall& c) { return readNote(s, i, c, true); })},
        {QStringLiteral("backlinks"), QStringLiteral("List the notes that link to a note."), pathSchema, withIndexes(&backlinks)},
        {QStringLiteral("related_1hop"), QStringLiteral("List what the knowledge graph links to a note, one step away."),
            pathSchema, withIndexes(&related)},
        {QStringLiteral("project_cluster"), QStringLiteral("List the notes of a project."),
            QStringLiteral("{\"type\":\"object\",\"properties\":{\"project\":{\"type\":\"string\",\"description\":"
                           "\"the project's name\"}},\"required\":[\"project\"]}"),
            over(&projectCluster)},
        {QStringLiteral("list_action_items"), QStringLiteral("List the open action items of the notes, with the note each comes from."),
            limitSchema, over(&actionItems)},
        {QStringLiteral("find_note_by_session"), QStringLiteral("Find the meeting note of a recording session id."),
            QStringLiteral("{\"type\":\"object\",\"properties\":{\"session_id\":{\"type\":\"string\",\"description\":"
                           "\"the meeting session id\"}},\"required\":[\"session_id\"]}"),
            over(&findBySession)},
    };
    for (AgentTool& tool : out)
        tool = capped(std::move(tool));
    return out;
}

} // namespace tollvane
