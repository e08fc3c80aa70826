#pragma once
#include "vault/VaultDoc.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace tollvane {

struct LinkedNoteCandidate {
    QString id;
    QString title;
    QString folder;
    std::optional<QDateTime> created;
    bool hasTime = false;
    bool operator==(const LinkedNoteCandidate&) const = default;
};

// The notes an action item can link to, found and ranked for what is typed. Pure; dates in the given zone.
struct LinkedNotePicker {
    static QList<LinkedNoteCandidate> candidates(const VaultDocs& docs, const QTimeZone& zone);
    static QList<LinkedNoteCandidate> matches(
        const QString& query, const QList<LinkedNoteCandidate>& candidates, int limit);
    static QString detail(const LinkedNoteCandidate& candidate, const QDateTime& now, const QTimeZone& zone,
        const QLocale& locale = QLocale());

    struct Parsed {
        QDateTime date;
        bool hasTime = false;
    };
    static std::optional<Parsed> parse(const std::optional<QString>& created, const QTimeZone& zone);
    static bool newerFirst(const LinkedNoteCandidate& a, const LinkedNoteCandidate& b);
    static QString folderLabel(const QString& folder);
};

} // namespace tollvane
