#include "app/MainWindowURLRoute.h"

namespace tollvane {

MainWindowURLRoute::Kind MainWindowURLRoute::route(const QUrl& url)
{
    if (url.isLocalFile())
        return Kind::file;
    if (url.host().toLower() == QLatin1String("capture"))
        return Kind::captureRefused;
    if (url.scheme().toLower() == QLatin1String("tollvane") && url.host().toLower() == QLatin1String("debug")
        && url.path() == QLatin1String("/replay-dictation"))
        return Kind::dictationReplay;
    return Kind::accountCallback;
}

} // namespace tollvane
