#pragma once
#include <QString>
#include <optional>

namespace klavon {

// The kind of one container record. `float16` is the record of plain half-precision values ("fp16").
enum class KlavonTensorKind { fiveValue, int6, float16 };

QString toRaw(KlavonTensorKind kind);
// Exact and case-sensitive: "five_value", "int6", "fp16"; anything else is no kind.
std::optional<KlavonTensorKind> tensorKindFromRaw(const QString& raw);

} // namespace klavon
