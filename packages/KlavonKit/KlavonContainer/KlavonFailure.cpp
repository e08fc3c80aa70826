#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"

namespace klavon {

QString KlavonFailure::description() const
{
    if (const auto* e = as<KlavonError>())
        return e->description();
    if (const auto* e = as<KlavonModelError>())
        return e->description();
    if (const auto* e = as<FileSystemError>())
        return e->description();
    const auto& e = std::get<JsonParseError>(m_case);
    return QStringLiteral("%1: %2 at offset %3").arg(e.path, e.message).arg(e.offset);
}

} // namespace klavon
