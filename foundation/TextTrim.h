#pragma once
#include <QString>

namespace tollvane {

// The text without spaces and tabs at either end; other white space (line breaks, no-break spaces) stays.
QString trimSpacesAndTabs(const QString& text);

} // namespace tollvane
