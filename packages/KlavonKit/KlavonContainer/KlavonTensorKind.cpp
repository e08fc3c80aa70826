#include "packages/KlavonKit/KlavonContainer/KlavonTensorKind.h"

#include <array>
#include <utility>

namespace klavon {

namespace {

const std::array<std::pair<KlavonTensorKind, const char16_t*>, 3> kRawValues {{
    {KlavonTensorKind::fiveValue, u"five_value"},
    {KlavonTensorKind::int6, u"int6"},
    {KlavonTensorKind::float16, u"fp16"},
}};

} // namespace

QString toRaw(KlavonTensorKind kind)
{
    for (const auto& [k, raw] : kRawValues)
        if (k == kind)
            return QString::fromUtf16(raw);
    return {};
}

std::optional<KlavonTensorKind> tensorKindFromRaw(const QString& raw)
{
    for (const auto& [k, text] : kRawValues)
        if (raw == QStringView(text))
            return k;
    return std::nullopt;
}

} // namespace klavon
