#pragma once
#include <QString>
#include <QStringList>
#include <variant>

namespace klavon {

// The error of the model module: the vocabulary loader and the weight loader raise it.
class KlavonModelError {
public:
    struct MissingTensors {
        QStringList names; // sorted ascending
        bool operator==(const MissingTensors&) const = default;
    };
    struct UnexpectedTensors {
        QStringList names; // sorted ascending
        bool operator==(const UnexpectedTensors&) const = default;
    };
    struct VocabularyUnavailable {
        QString message;
        bool operator==(const VocabularyUnavailable&) const = default;
    };
    using Case = std::variant<MissingTensors, UnexpectedTensors, VocabularyUnavailable>;

    KlavonModelError(Case value)
        : m_case(std::move(value))
    {
    }
    static KlavonModelError missingTensors(QStringList names)
    {
        return KlavonModelError(MissingTensors {std::move(names)});
    }
    static KlavonModelError unexpectedTensors(QStringList names)
    {
        return KlavonModelError(UnexpectedTensors {std::move(names)});
    }
    static KlavonModelError vocabularyUnavailable(QString message)
    {
        return KlavonModelError(VocabularyUnavailable {std::move(message)});
    }

    const Case& value() const { return m_case; }
    template<class T> bool is() const { return std::holds_alternative<T>(m_case); }
    template<class T> const T* as() const { return std::get_if<T>(&m_case); }
    QString description() const;

    bool operator==(const KlavonModelError&) const = default;

private:
    Case m_case;
};

} // namespace klavon
