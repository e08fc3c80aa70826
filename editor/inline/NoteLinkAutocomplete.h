#pragma once
#include "vault/VaultDoc.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace tollvane {

// "[[" opens a list of note titles; what follows filters it; a choice completes "[[title]]".
struct NoteLinkAutocomplete {
    struct OpenState {
        qint64 triggerLocation = 0; // the first "["
        QString query;
        qint64 highlightedIndex = 0;
        bool operator==(const OpenState&) const = default;
    };
    struct Completion {
        QString newText;
        qint64 newCaretLocation = 0;
        bool operator==(const Completion&) const = default;
    };
    static constexpr int limit = 8;

    static bool shouldTriggerOnSecondBracket(QStringView text, qint64 caretLocation);
    static std::optional<OpenState> updatedOpenState(QStringView text, qint64 caretLocation, const OpenState& open);
    // Newest first by creation stamp, then undated notes by title; a title counted once ignoring case.
    static QStringList matchingTitles(QStringView query, const QList<VaultDoc>& docs, int limit);
    static Completion applyCompletion(QStringView text, const OpenState& open, const QString& title);
};

} // namespace tollvane
