#include "speech/DecodeLanguage.h"

#include <QStringList>

namespace tollvane {

QString DecodeLanguage::bareISOCode(const QString& code)
{
    const QStringList pieces = code.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    return (pieces.isEmpty() ? code : pieces.first()).toLower();
}

} // namespace tollvane
