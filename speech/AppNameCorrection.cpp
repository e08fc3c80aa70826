#include "speech/AppNameCorrection.h"

#include <QRegularExpression>

namespace tollvane {

QString AppNameCorrection::correct(const QString& text)
{
    thread_local const QRegularExpression pattern(QStringLiteral("\\bTolvane\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!text.contains(pattern))
        return text;
    QString out = text;
    return out.replace(pattern, QStringLiteral("Tollvane"));
}

} // namespace tollvane
