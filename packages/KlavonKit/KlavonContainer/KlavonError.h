#pragma once
#include "packages/KlavonKit/KlavonContainer/KlavonTensorKind.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace klavon {

// A half-open range of rows, first ..< end.
struct KlavonRowRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    std::int64_t count() const { return upperBound - lowerBound; }
    bool operator==(const KlavonRowRange&) const = default;
};

// The one error of the container module: each case carries its payload and no other text.
class KlavonError {
public:
    struct WrongFormat {
        std::optional<QString> found;
        bool operator==(const WrongFormat&) const = default;
    };
    struct MalformedHeader {
        QString message;
        bool operator==(const MalformedHeader&) const = default;
    };
    struct Truncated {
        std::int64_t expectedBytes = 0;
        std::int64_t actualBytes = 0;
        bool operator==(const Truncated&) const = default;
    };
    struct TrailingBytes {
        std::int64_t count = 0;
        bool operator==(const TrailingBytes&) const = default;
    };
    struct TensorNotFound {
        QString name;
        bool operator==(const TensorNotFound&) const = default;
    };
    struct UnsupportedKind {
        QString kind;
        bool operator==(const UnsupportedKind&) const = default;
    };
    struct KindMismatch {
        QString name;
        KlavonTensorKind expected;
        KlavonTensorKind actual;
        bool operator==(const KindMismatch&) const = default;
    };
    struct CorruptRecord {
        QString name;
        QString reason;
        bool operator==(const CorruptRecord&) const = default;
    };
    struct RowRangeOutOfBounds {
        std::int64_t rows = 0;
        KlavonRowRange requested;
        bool operator==(const RowRangeOutOfBounds&) const = default;
    };
    struct NotGroupable {
        std::int64_t cols = 0;
        bool operator==(const NotGroupable&) const = default;
    };
    struct Archive {
        QString message;
        bool operator==(const Archive&) const = default;
    };
    struct ChecksumMismatch {
        QString expected;
        QString actual;
        bool operator==(const ChecksumMismatch&) const = default;
    };

    using Case = std::variant<WrongFormat, MalformedHeader, Truncated, TrailingBytes, TensorNotFound, UnsupportedKind,
        KindMismatch, CorruptRecord, RowRangeOutOfBounds, NotGroupable, Archive, ChecksumMismatch>;

    KlavonError() = default; // only so that it can sit in a Result<void, ...>
    KlavonError(Case value)
        : m_case(std::move(value))
    {
    }

    static KlavonError wrongFormat(std::optional<QString> found) { return KlavonError(WrongFormat {std::move(found)}); }
    static KlavonError malformedHeader(QString message) { return KlavonError(MalformedHeader {std::move(message)}); }
    static KlavonError truncated(std::int64_t expectedBytes, std::int64_t actualBytes)
    {
        return KlavonError(Truncated {expectedBytes, actualBytes});
    }
    static KlavonError trailingBytes(std::int64_t count) { return KlavonError(TrailingBytes {count}); }
    static KlavonError tensorNotFound(QString name) { return KlavonError(TensorNotFound {std::move(name)}); }
    static KlavonError unsupportedKind(QString kind) { return KlavonError(UnsupportedKind {std::move(kind)}); }
    static KlavonError kindMismatch(QString name, KlavonTensorKind expected, KlavonTensorKind actual)
    {
        return KlavonError(KindMismatch {std::move(name), expected, actual});
    }
    static KlavonError corruptRecord(QString name, QString reason)
    {
        return KlavonError(CorruptRecord {std::move(name), std::move(reason)});
    }
    static KlavonError rowRangeOutOfBounds(std::int64_t rows, KlavonRowRange requested)
    {
        return KlavonError(RowRangeOutOfBounds {rows, requested});
    }
    static KlavonError notGroupable(std::int64_t cols) { return KlavonError(NotGroupable {cols}); }
    static KlavonError archive(QString message) { return KlavonError(Archive {std::move(message)}); }
    static KlavonError checksumMismatch(QString expected, QString actual)
    {
        return KlavonError(ChecksumMismatch {std::move(expected), std::move(actual)});
    }

    const Case& value() const { return m_case; }
    template<class T> bool is() const { return std::holds_alternative<T>(m_case); }
    template<class T> const T* as() const { return std::get_if<T>(&m_case); }

    // One line for logs and test failures: the case's name and its payload.
    QString description() const;

    bool operator==(const KlavonError&) const = default;

private:
    Case m_case;
};

} // namespace klavon
