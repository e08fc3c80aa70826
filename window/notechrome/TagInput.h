#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Which known tags to offer for the typed text, and how the highlight moves. Pure.
struct TagSuggestion {
    static QString trimmed(const QString& typed);
    static QStringList matches(
        const QStringList& vocabulary, const QString& typed, const QStringList& existing, int limit);
    static std::optional<int> moveHighlight(std::optional<int> current, int step, int count);
};

// How typed text becomes tag tokens: Return, commas, Backspace on an empty field. Pure.
struct TagTokenInput {
    struct State {
        QStringList tags;
        QString fieldText;
        bool operator==(const State&) const = default;
    };
    static State commitReturn(const State& state);
    static State textChanged(const State& state, const QString& text);
    static State backspaceOnEmptyField(const State& state);
};

} // namespace tollvane
