// The shared wikilink target index over a real vault, one run: the vault's notes scanned as the window has them,
// the index built from scratch, then for each change of a few notes (a new note, a rename, a retitle, an alias
// given, a note deleted, a new note and a delete far apart) the time to have the index of the notes after it: a
// build from scratch (what every such change cost before), and the index following the one before with the paths
// the change named, and with none known. Each figure is the best and the median of a few rounds, wall time.
//
//   bench_wikilink_targets VAULT [ROUNDS]
#include "bench/graph/GraphBenchRun.h"
#include "graph/WikilinkTarget.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/VaultScan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tollvane;
using graphbench::timed;
using graphbench::Timing;

namespace {

struct Change {
    const char* what;
    VaultDocs docs;
    QSet<QString> named;
};

// A note as a scan gives one, below the vault's root.
VaultDoc note(const QString& root, const QString& folder, const QString& stem, const QString& title)
{
    VaultDoc d;
    d.folder = folder;
    d.filenameStem = stem;
    d.title = title;
    d.path = root + u'/' + (folder.isEmpty() ? QString() : folder + u'/') + stem + QStringLiteral(".md");
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VAULT [ROUNDS]\n", argv[0]);
        return 2;
    }
    const QString root = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const std::optional<VaultDocs> scan = graphbench::scanned(root);
    if (!scan)
        return 1;
    const VaultDocs& docs = *scan;

    std::shared_ptr<const WikilinkTargetIndex> first;
    const Timing build = timed(rounds, [&] { first = std::make_shared<const WikilinkTargetIndex>(docs); });
    std::printf("build from scratch: best %.1f ms, median %.1f ms\n\n", build.best, build.median);

    const qsizetype middle = docs.size() / 2;
    // Made one at a time: each holds a list of the notes of its own, a vault's worth at a million notes.
    std::vector<std::function<Change()>> changes;
    changes.push_back([&] {
        Change c {"new note (front of the list)", docs, {}};
        c.docs.prepend(note(root, QStringLiteral("Ideas"), QStringLiteral("Brand new"), QStringLiteral("Brand new")));
        c.named.insert(c.docs.first().path);
        return c;
    });
    changes.push_back([&] {
        Change c {"rename (middle of the list)", docs, {}};
        VaultDoc& d = c.docs[middle];
        c.named.insert(d.path);
        d.filenameStem += QStringLiteral(" renamed");
        d.path
            = root + u'/' + (d.folder.isEmpty() ? QString() : d.folder + u'/') + d.filenameStem + QStringLiteral(".md");
        c.named.insert(d.path);
        return c;
    });
    changes.push_back([&] {
        Change c {"retitle", docs, {}};
        c.docs[middle].title += QStringLiteral(" retitled");
        c.named.insert(c.docs[middle].path);
        return c;
    });
    changes.push_back([&] {
        Change c {"alias given", docs, {}};
        c.docs[middle].aliases = {QStringLiteral("Another name")};
        c.named.insert(c.docs[middle].path);
        return c;
    });
    changes.push_back([&] {
        Change c {"note deleted", docs, {}};
        c.named.insert(c.docs[middle].path);
        c.docs.removeAt(middle);
        return c;
    });
    changes.push_back([&] {
        Change c {"new note and a delete far apart", docs, {}};
        c.named.insert(c.docs.last().path);
        c.docs.removeLast();
        c.docs.prepend(note(root, QString(), QStringLiteral("Fresh"), QStringLiteral("Fresh")));
        c.named.insert(c.docs.first().path);
        return c;
    });
    changes.push_back([&] {
        Change c {"body edited (for scale)", docs, {}};
        c.docs[middle].setBodyText(QStringLiteral("Edited [[Fresh]]"));
        c.named.insert(c.docs[middle].path);
        return c;
    });

    std::printf("%-34s %22s %22s %22s\n", "change", "from scratch (before)", "following, named", "following, unknown");
    for (const auto& make : changes) {
        const Change c = make();
        // Before: the index was made by the constructor over the previous one, which takes the tables over only
        // when no title, path or alias changed.
        const Timing before = timed(rounds, [&] { const WikilinkTargetIndex index(c.docs, first.get()); });
        bool wholeNamed = false, wholeUnknown = false, same = true;
        const Timing named = timed(rounds, [&] {
            const auto f = WikilinkTargetIndex::following(c.docs, first, &c.named);
            wholeNamed = f.whole;
        });
        const Timing unknown = timed(rounds, [&] {
            const auto f = WikilinkTargetIndex::following(c.docs, first, nullptr);
            wholeUnknown = f.whole;
        });
        // The answers against a build from scratch, over every note's title and the changed notes' names.
        const auto followed = WikilinkTargetIndex::following(c.docs, first, &c.named);
        const WikilinkTargetIndex fresh(c.docs);
        for (qsizetype i = 0; i < c.docs.size(); i += 97)
            same = same && followed.index->resolve(c.docs[i].title) == fresh.resolve(c.docs[i].title);
        for (const VaultDoc& d : {c.docs.first(), c.docs[middle], c.docs.last()})
            for (const QString& name : {d.title, d.filenameStem, WikilinkTargetIndex::relativeNotePath(d)})
                same = same && followed.index->resolve(name) == fresh.resolve(name);
        std::printf("%-34s %9.1f / %7.1f ms %9.1f / %7.1f ms %9.1f / %7.1f ms%s%s%s\n", c.what, before.best,
            before.median, named.best, named.median, unknown.best, unknown.median, wholeNamed ? " (named: whole)" : "",
            wholeUnknown ? " (unknown: whole)" : "", same ? "" : "  RESOLVES DIFFERENTLY");
    }
    std::printf("(best / median of %d rounds)\n", rounds);
    return 0;
}
