// The task aggregation of every rescan over a generated 10,000-note vault, a third of it under meetings/ with
// task lines (some due by a date phrase): the answer for an unchanged vault, which only fingerprints the notes,
// beside a full fold; and the striped fold beside the fold in one stripe.
// Usage: bench_tasks [notes]
#include "vault/ActionItemsAggregation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace tollvane;

namespace {

VaultDocs generate(int count)
{
    static const char* const words[] = {"plan", "review", "budget", "design", "launch", "customer", "draft",
        "roadmap", "quarter", "team", "follow", "decision", "research", "summary", "release", "invoice", "hiring"};
    static const char* const phrases[] = {"tomorrow", "next friday", "on monday", "in two weeks", "by March 3"};
    std::mt19937_64 rng(20261228);
    const auto word = [&] { return QString::fromLatin1(words[rng() % std::size(words)]); };
    VaultDocs docs;
    docs.reserve(count);
    for (int i = 0; i < count; ++i) {
        VaultDoc doc;
        const bool meeting = i % 3 == 0;
        doc.folder = meeting ? QStringLiteral("meetings/%1").arg(2020 + i % 6)
                             : (i % 3 == 1 ? QStringLiteral("Projects") : QStringLiteral("Journal"));
        doc.title = word() + u' ' + word() + u' ' + QString::number(i);
        doc.path = QStringLiteral("/vault/") + doc.folder + u'/' + doc.title + QStringLiteral(".md");
        QString body = QStringLiteral("# ") + doc.title + QStringLiteral("\n\nNotes about the ") + word()
            + QStringLiteral(" and the ") + word() + QStringLiteral(".\n\n## Action items\n");
        const int tasks = 3 + int(rng() % 6);
        for (int t = 0; t < tasks; ++t) {
            body += (rng() % 5 == 0 ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ")) + word() + u' ' + word();
            if (rng() % 3 == 0)
                body += u' ' + QString::fromLatin1(phrases[rng() % std::size(phrases)]);
            if (rng() % 4 == 0)
                body += QStringLiteral(" @ann");
            body += u'\n';
        }
        body += QStringLiteral("\nMore text follows here, as a paragraph of the ") + word() + QStringLiteral(".\n");
        doc.setBodyText(body);
        docs.append(doc);
    }
    return docs;
}

template<typename F> double medianMs(int runs, F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const VaultDocs docs = generate(count);
    VaultDocs kept;
    for (const VaultDoc& doc : docs)
        if (doc.folder.startsWith(QLatin1String("meetings")))
            kept.append(doc);
    const int stripes = ActionItemsAggregationCache::stripesFor(kept.size());
    std::printf("generated vault: %d notes, %lld under meetings/, %d stripes on this machine\n", count,
        qlonglong(kept.size()), stripes);

    qsizetype open = 0;
    const double one = medianMs(5, [&] { open = ActionItemsAggregationCache::fold(kept, 1).open.size(); });
    const double striped = medianMs(5, [&] { ActionItemsAggregationCache::fold(kept, stripes); });
    std::printf("fold, one stripe:      %8.2f ms (%lld open tasks)\n", one, qlonglong(open));
    std::printf("fold, %d stripes:       %8.2f ms (%.2fx)\n", stripes, striped, one / striped);

    // The first call folds; every later one with the same notes is answered from the fingerprint.
    const qint64 folds = ActionItemsAggregationCache::foldCount();
    ActionItemsAggregationCache::resolveAll(docs);
    const double cached = medianMs(21, [&] { ActionItemsAggregationCache::resolveAll(docs); });
    std::printf("unchanged vault:       %8.2f ms (%.3f of a striped fold; %lld fold in all)\n", cached,
        cached / striped, qlonglong(ActionItemsAggregationCache::foldCount() - folds));
    const bool within = cached <= striped / 10;
    std::printf("unchanged vault within 1/10 of a fold: %s\n", within ? "yes" : "NO");
    return within ? 0 : 1;
}
