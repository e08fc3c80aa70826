#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace tollvane {

// The wiki's damage: wikilinks to no page, pages nothing links to or lists, drift between index and pages. Pure.
struct SecondBrainLint {
    struct Page {
        QString path;
        QString text;
    };
    enum class Reason { brokenWikilink, orphanPage, indexMissingPage, indexDanglingEntry };
    struct Finding {
        QString page; // empty for a finding about the index itself
        Reason reason;
        QString detail;
        bool operator==(const Finding&) const = default;
    };

    static QString pageKey(const QString& path);
    static QStringList wikilinkTargets(const QString& text);
    static QList<Finding> brokenWikilinks(const QList<Page>& pages);
    static QList<Finding> orphans(const QList<Page>& pages, const QString& indexText);
    static QList<Finding> indexDrift(const QList<Page>& pages, const QString& indexText);
    static QList<Finding> findings(const QList<Page>& pages, const QString& indexText);
};

struct SecondBrainWikiHealth {
    struct Report {
        int wikiPageCount = 0;
        int brokenLinkCount = 0;
        int orphanCount = 0;
        int indexDriftCount = 0;
        bool hasLinted = false;
        bool operator==(const Report&) const = default;
    };
    struct Summary {
        int wikiPageCount = 0;
        bool operator==(const Summary&) const = default;
    };
    static Report report(const QList<SecondBrainLint::Page>& pages, const QString& indexText);
    static Summary summarize(const QStringList& relativePaths);
};

struct SecondBrainHealthPresentation {
    bool linted = false;
    int notLintedPageCount = 0;
    SecondBrainWikiHealth::Report report;
    bool operator==(const SecondBrainHealthPresentation& other) const
    {
        return linted == other.linted
            && (linted ? report == other.report : notLintedPageCount == other.notLintedPageCount);
    }
};

struct SecondBrainLintLogLines {
    static QString entry(const QString& date, const SecondBrainWikiHealth::Report& report);
};

struct SecondBrainLintPresentation {
    struct Row {
        QString reasonLabel;
        QString target;
        QString detail;
        bool operator==(const Row&) const = default;
    };
    static QString label(SecondBrainLint::Reason reason);
    static QList<Row> rows(const QList<SecondBrainLint::Finding>& findings, int limit);
};

} // namespace tollvane
