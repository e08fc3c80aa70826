#include "vault/notes/OpenNoteDrafts.h"

#include <QList>
#include <atomic>
#include <utility>

namespace tollvane {

namespace {
struct Installed {
    int token = 0;
    OpenNoteDrafts::Holder holder;
};
QList<Installed>& holders()
{
    static QList<Installed> list;
    return list;
}
std::atomic<int> holderCount {0};
int nextToken = 0;
} // namespace

int OpenNoteDrafts::install(Holder holder)
{
    holders().append({++nextToken, std::move(holder)});
    holderCount.store(int(holders().size()));
    return nextToken;
}

void OpenNoteDrafts::uninstall(int token)
{
    holders().removeIf([token](const Installed& i) { return i.token == token; });
    holderCount.store(int(holders().size()));
}

bool OpenNoteDrafts::anyHolder()
{
    return holderCount.load() > 0;
}

void OpenNoteDrafts::write(const QString& path, const Write& write)
{
    const QList<Installed> now = holders(); // a holder may install or go while it writes
    for (const Installed& i : now)
        if (i.holder && i.holder(path, write))
            return;
    write();
}

} // namespace tollvane
