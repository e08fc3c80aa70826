#include "packages/KlavonKit/KlavonContainer/KlavonError.h"

namespace klavon {

namespace {

template<class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template<class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

} // namespace

QString KlavonError::description() const
{
    return std::visit(
        Overloaded {
            [](const WrongFormat& e) {
                return QStringLiteral("wrongFormat(found: %1)").arg(e.found ? quoted(*e.found) : QStringLiteral("nil"));
            },
            [](const MalformedHeader& e) { return QStringLiteral("malformedHeader(%1)").arg(quoted(e.message)); },
            [](const Truncated& e) {
                return QStringLiteral("truncated(expectedBytes: %1, actualBytes: %2)")
                    .arg(e.expectedBytes)
                    .arg(e.actualBytes);
            },
            [](const TrailingBytes& e) { return QStringLiteral("trailingBytes(%1)").arg(e.count); },
            [](const TensorNotFound& e) { return QStringLiteral("tensorNotFound(%1)").arg(quoted(e.name)); },
            [](const UnsupportedKind& e) { return QStringLiteral("unsupportedKind(%1)").arg(quoted(e.kind)); },
            [](const KindMismatch& e) {
                return QStringLiteral("kindMismatch(name: %1, expected: %2, actual: %3)")
                    .arg(quoted(e.name), toRaw(e.expected), toRaw(e.actual));
            },
            [](const CorruptRecord& e) {
                return QStringLiteral("corruptRecord(name: %1, reason: %2)").arg(quoted(e.name), quoted(e.reason));
            },
            [](const RowRangeOutOfBounds& e) {
                return QStringLiteral("rowRangeOutOfBounds(rows: %1, requested: %2..<%3)")
                    .arg(e.rows)
                    .arg(e.requested.lowerBound)
                    .arg(e.requested.upperBound);
            },
            [](const NotGroupable& e) { return QStringLiteral("notGroupable(cols: %1)").arg(e.cols); },
            [](const Archive& e) { return QStringLiteral("archive(%1)").arg(quoted(e.message)); },
            [](const ChecksumMismatch& e) {
                return QStringLiteral("checksumMismatch(expected: %1, actual: %2)").arg(e.expected, e.actual);
            },
        },
        m_case);
}

} // namespace klavon
