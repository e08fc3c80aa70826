#pragma once
#include "foundation/Result.h"
#include "packages/KlavonKit/KlavonContainer/FileSystemError.h"
#include "packages/KlavonKit/KlavonContainer/KlavonError.h"
#include "packages/KlavonKit/KlavonContainer/KlavonModelError.h"

#include <QString>
#include <variant>

namespace klavon {

// The JSON parser's own refusal of a file, as it reported it.
struct JsonParseError {
    QString path;
    QString message;
    qsizetype offset = 0;
    bool operator==(const JsonParseError&) const = default;
};

// Why an operation that touches files failed: one of the package's own errors, or what the system or
// the JSON parser reported, passed on unchanged.
class KlavonFailure {
public:
    using Case = std::variant<KlavonError, KlavonModelError, FileSystemError, JsonParseError>;

    KlavonFailure() = default; // only so that it can sit in a Result<void, ...>
    KlavonFailure(KlavonError e)
        : m_case(std::move(e))
    {
    }
    KlavonFailure(KlavonModelError e)
        : m_case(std::move(e))
    {
    }
    KlavonFailure(FileSystemError e)
        : m_case(std::move(e))
    {
    }
    KlavonFailure(JsonParseError e)
        : m_case(std::move(e))
    {
    }

    const Case& value() const { return m_case; }
    template<class T> bool is() const { return std::holds_alternative<T>(m_case); }
    template<class T> const T* as() const { return std::get_if<T>(&m_case); }
    QString description() const;

    bool operator==(const KlavonFailure&) const = default;

private:
    Case m_case;
};

template<class T> using KlavonResult = tollvane::Result<T, KlavonError>;
template<class T> using KlavonOutcome = tollvane::Result<T, KlavonFailure>;

} // namespace klavon
