// Fuzz entry for the link resolver. An input is lines: the note's own title, then proposed titles up to a line
// "--", then existing titles. A resolved title is always an existing one, and the resolved list never links the
// note itself nor holds two titles that differ only in case.
#include "testing/fuzz/FuzzCheck.h"
#include "vault/LinkResolver.h"

#include <QSet>
#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines
        = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QLatin1Char('\n'));
    const QString self = lines.first();
    const qsizetype split = lines.indexOf(QStringLiteral("--"));
    const QStringList proposed = lines.mid(1, split < 0 ? -1 : split - 1);
    const QStringList existing = split < 0 ? QStringList() : lines.mid(split + 1);

    for (const QString& p : proposed) {
        const auto title = LinkResolver::resolve(p, existing);
        require(!title || existing.contains(*title), "a resolved title exists");
    }
    const QStringList all = LinkResolver::resolveAll(proposed, existing, self);
    QSet<QString> folded;
    const QString selfKey = LinkResolver::normalize(self);
    for (const QString& title : all) {
        require(!title.isEmpty(), "no empty link");
        require(LinkResolver::normalize(title) != selfKey, "no link to the note itself");
        require(!folded.contains(title.toLower()), "no two links differing only in case");
        folded.insert(title.toLower());
    }
    return 0;
}
