#include "vault/browser/BrowserWork.h"

#include "foundation/SerialQueue.h"

#include <QThreadPool>

namespace tollvane {

namespace {

QThreadPool& pool()
{
    static QThreadPool* shared = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *shared;
}

} // namespace

void BrowserWork::start(std::function<void()> work)
{
    pool().start(std::move(work));
}

SerialQueue& BrowserWork::writes()
{
    static SerialQueue queue(QStringLiteral("com.omberlyn.tollvane.vaultBrowserWrites"));
    return queue;
}

void BrowserWork::waitForIdle()
{
    writes().drain();
    pool().waitForDone();
}

} // namespace tollvane
