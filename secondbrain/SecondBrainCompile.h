#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// What a compile decides before the model is asked: the reserved source page, the index and log lines, the
// prompt. Pure functions of the capture and a snapshot of the wiki.
struct SecondBrainCompilePlan {
    struct Source {
        QString relativePath;
        QString text;
    };
    struct WikiPage {
        QString path;
        QString text;
        bool operator==(const WikiPage&) const = default;
    };
    struct PromptContext {
        QString sourceText;
        QString schemaText;
        QList<WikiPage> candidatePages;
    };
    struct Compilation {
        QString sourceRelativePath;
        QString sourceID;
        QString sourcePagePath;
        QStringList plannedPages;
        bool sourcePageExists = false;
        QString indexEntry;
        bool indexNeedsUpdate = false;
        QString logEntry;
        PromptContext promptContext;
    };

    static QString titleStem(const QString& relativePath);
    static QString slug(const QString& titleStem);
    static Compilation plan(const Source& source, const QList<WikiPage>& wikiPages, const QString& indexText,
        const QString& schemaText, const QString& date);
};

struct SecondBrainCompilePrompt {
    struct Built {
        QString system;
        QString user;
    };
    static const QString& systemText();
    static Built build(const SecondBrainCompilePlan::Compilation& compilation);
};

// The model's reply: "@@PAGE <path>" ... "@@END" blocks, checked strictly; one fault rejects the whole reply.
struct SecondBrainCompileResponse {
    struct PageWrite {
        QString relativePath;
        QString body;
        bool isUpdate = false;
        // Set for the log and index: the line is appended to the note as read just before the write, so a line
        // another writer added since the snapshot stays. `body` is then what the snapshot predicted.
        std::optional<QString> appendLine;
        bool operator==(const PageWrite&) const = default;
    };
    struct Failure {
        enum class Case {
            pathOutsideWiki,
            notMarkdown,
            emptyBody,
            forgedFence,
            noPages,
            malformedBlock,
            missingSourcePage
        };
        Case kind;
        QString path; // for the four that name a block
        bool operator==(const Failure&) const = default;
        QString caseName() const;
        // The case name, and for a block's failure its path: `emptyBody("second-brain/wiki/a.md")`.
        QString describe() const;
    };
    struct Outcome {
        std::optional<Failure> failure;
        QList<PageWrite> pages;
    };

    static Outcome parse(const QString& reply, const SecondBrainCompilePlan::Compilation& plan);
    static std::optional<Failure> validate(const QString& path, const QStringList& bodyLines,
        const SecondBrainCompilePlan::Compilation& plan, PageWrite* accepted);
};

struct SecondBrainCompileWrites {
    static QString appending(const QString& text, const QString& line);
    // "second-brain/inbox/.processed/" and the capture's file name, a sealed name given as its plain twin.
    static QString processedPath(const QString& captureRelativePath);
    static QString withProvenanceFooter(
        const QString& body, const QString& captureRelativePath, const QString& sourceID);
    // The writes of an accepted reply: the pages (the source page footed), the log line, the index line when due.
    static QList<SecondBrainCompileResponse::PageWrite> writes(const QList<SecondBrainCompileResponse::PageWrite>& pages,
        const SecondBrainCompilePlan::Compilation& plan, const QString& logText, const QString& indexText);
};

} // namespace tollvane
