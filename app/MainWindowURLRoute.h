#pragma once
#include <QUrl>

namespace tollvane {

// Where a URL delivered to the main window goes: files to the open-file hand-off, capture links refused, the
// dictation replay link to its runner, anything else to the account service's callback.
struct MainWindowURLRoute {
    enum class Kind { file, captureRefused, dictationReplay, accountCallback };
    static Kind route(const QUrl& url);
};

} // namespace tollvane
