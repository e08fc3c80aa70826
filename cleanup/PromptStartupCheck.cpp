#include "cleanup/PromptStartupCheck.h"

#include "services/ShellLog.h"
#include "cleanup/PromptCatalog.h"

namespace tollvane {

void PromptStartupCheck::run()
{
    const QStringList problems = PromptCatalog::preload();
    if (problems.isEmpty())
        return;
    for (const QString& problem : problems)
        ShellLog::write(problem);
    ShellLog::waitUntilWritten();
    qFatal("%s", qUtf8Printable(problems.join(u'\n')));
}

} // namespace tollvane
