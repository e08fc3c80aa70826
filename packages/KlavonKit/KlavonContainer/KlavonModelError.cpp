#include "packages/KlavonKit/KlavonContainer/KlavonModelError.h"

namespace klavon {

namespace {

QString listed(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << u'"' + name + u'"';
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

} // namespace

QString KlavonModelError::description() const
{
    if (const auto* e = as<MissingTensors>())
        return QStringLiteral("missingTensors(%1)").arg(listed(e->names));
    if (const auto* e = as<UnexpectedTensors>())
        return QStringLiteral("unexpectedTensors(%1)").arg(listed(e->names));
    return QStringLiteral("vocabularyUnavailable(\"%1\")").arg(std::get<VocabularyUnavailable>(m_case).message);
}

} // namespace klavon
