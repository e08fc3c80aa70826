#pragma once
#include "graph/VaultGraph.h"
#include "secondbrain/SecondBrainLint.h"
#include "secondbrain/SecondBrainRecords.h"
#include "vault/VaultDoc.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

namespace tollvane {

// The page's vault-derived values, cached per (docs generation, vault root). One per main window; main thread.
class SecondBrainPageMemo {
public:
    struct Key {
        qint64 generation = 0;
        std::optional<QString> rootPath;
        bool operator==(const Key&) const = default;
    };
    struct Values {
        QStringList relativePaths;
        QList<SecondBrainLint::Page> wikiPages;
        QString indexText;
        QString logText;
        QStringList inboxFilenames;
        SecondBrainHealthPresentation health;
        QList<SecondBrainLint::Finding> lintFindings;

        // Reads only each note's path and body text.
        static Values build(const VaultDocs& docs, const std::optional<QString>& rootPath);
        static const Values& empty();
    };

    // The cached values for the key, else `docs()` built into new ones.
    const Values& values(qint64 generation, const std::optional<QString>& rootPath, const std::function<VaultDocs()>& docs);
    // Whether the tree is complete; `check` runs only on a new key, and never without a root.
    bool isScaffolded(qint64 generation, const std::optional<QString>& root, const std::function<bool(const QString&)>& check);
    void forgetScaffoldAnswer() { scaffoldKey.reset(); }

    std::optional<Key> valuesKey;
    std::optional<Values> cachedValues;
    std::optional<Key> scaffoldKey;
    bool cachedScaffolded = false;
    int builds = 0;
    int scaffoldChecks = 0;
};

// A vault-relative path with a sealed ending read as its plain twin, or none outside the root prefix.
std::optional<QString> secondBrainRelativePath(const QString& absolutePath, const QString& rootPrefix);
QString secondBrainRootPrefix(const QString& rootPath);

struct SecondBrainPagesTree {
    struct Row {
        QString name;
        QString path;
        int depth = 0;
        bool isDirectory = false;
        bool isExpanded = false;
        std::optional<int> fileCount;
        bool operator==(const Row&) const = default;
    };
    static const QStringList& roots();
    static QList<Row> rows(const QStringList& relativePaths, const QSet<QString>& expanded, const QString& query);
    static QSet<QString> defaultExpanded(const QStringList& relativePaths);
    // A note row's shown name: without ".mdlock", else without ".md".
    static QString displayName(const QString& name);
};

struct SecondBrainGraphFilter {
    // The wiki's nodes, the edges leaving them and what those edges reach, in graph order.
    static VaultGraph apply(const VaultGraph& graph, const QString& wikiPrefix);
};

struct SecondBrainDashboardStats {
    struct Stats {
        int wikiPages = 0;
        int sourcesCompiled = 0;
        int inboxQueued = 0;
        int links = 0;
        int orphanPages = 0;
        bool operator==(const Stats&) const = default;
    };
    static Stats compute(const SecondBrainPageMemo::Values& values, const std::optional<VaultGraph>& graph);
};

struct SecondBrainMaintainerGate {
    struct Decision {
        bool paused = true;
        QString provider; // when running
        bool operator==(const Decision&) const = default;
    };
    static Decision decide(bool useClaude, bool localOnlyAI, const QString& cleanupProvider);
    // The same over the preferences as they are now.
    static Decision current();
};

struct SecondBrainStatusPill {
    static QString providerDisplayName(const QString& provider);
};

enum class SecondBrainCompileFailure { providerUnavailable, responseUnparsable, writeFailed, outsideVault };

struct SecondBrainInboxFailures {
    static std::optional<SecondBrainCompileFailure> failure(SecondBrainMaintainer::CompileOutcome::Case outcome);
    // A receipt's file name when it names a file directly in the inbox.
    static std::optional<QString> inboxFilename(const QString& sourceRelativePath);
    static QHash<QString, SecondBrainCompileFailure> byFilename(const QList<SecondBrainCompileReceipt>& receipts);
};

struct SecondBrainInboxRow {
    struct Recent {
        QString filename;
        SecondBrainRelativeTime::Age age;
        bool operator==(const Recent&) const = default;
    };
    struct State {
        enum class Case { failed, compiled, compiling, queued };
        Case kind = Case::queued;
        SecondBrainCompileFailure failure = SecondBrainCompileFailure::writeFailed; // failed
        SecondBrainRelativeTime::Age age; // compiled
        bool operator==(const State&) const = default;
    };
    struct Row {
        QString filename;
        State state;
        bool operator==(const Row&) const = default;
    };
    static QList<Row> rows(const QStringList& queuedFilenames, const std::optional<QString>& compilingFilename,
        const QList<Recent>& recentlyCompiled, const QHash<QString, SecondBrainCompileFailure>& failedByFilename);
};

struct SecondBrainActivityFeed {
    struct Failure {
        QString filename;
        SecondBrainCompileFailure reason;
        bool operator==(const Failure&) const = default;
    };
    struct Item {
        std::optional<Failure> failure; // else the log entry
        SecondBrainLogTail::Entry logEntry;
        bool operator==(const Item&) const = default;
    };
    static QList<Failure> failures(const QList<SecondBrainCompileReceipt>& receipts);
    static QList<Item> items(const QList<SecondBrainLogTail::Entry>& logEntries, const QList<Failure>& failures);
    // A log line shown without its source tag, and the chip naming the tag's last four characters.
    struct LogRow {
        QString text;
        std::optional<QString> chip;
        bool operator==(const LogRow&) const = default;
    };
    static LogRow logRow(const QString& text);
};

struct SecondBrainPagePills {
    enum class Pill { isNew, updated };
    static std::optional<Pill> pill(const QString& pagePath, const QList<SecondBrainPagePill::CompiledPage>& lastCompiled);
};

// What the dashboard reads from the compile receipts (oldest first).
struct SecondBrainReceiptViews {
    static QList<SecondBrainPagePill::CompiledPage> lastCompiled(const QList<SecondBrainCompileReceipt>& receipts);
    static QList<SecondBrainInboxRow::Recent> recentlyCompiled(
        const QList<SecondBrainCompileReceipt>& receipts, const QDateTime& now);
    static std::optional<SecondBrainRelativeTime::Age> newestUpdatedAge(
        const QList<SecondBrainCompileReceipt>& receipts, const QDateTime& now);
};

} // namespace tollvane
