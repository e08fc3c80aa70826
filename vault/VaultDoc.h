#pragma once
#include "foundation/OptionalText.h"
#include "vault/PackedBody.h"
#include "vault/PaletteFold.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// One note of the vault as scanned: a plain value, identified by the absolute path of its file (plain ".md" or
// sealed ".mdlock"). A locked or damaged note is a placeholder: its file stem as title and nothing else read.
struct VaultDoc {
    QString path;
    QString title;
    QString folder; // folder identity below the vault root, "" at the root
    QStringList tags;
    OptionalText created;
    // The body as UTF-8, packed: a vault's text is mostly ASCII, which UTF-16 keeps at twice the size, for the life
    // of the vault and in every index holding the note.
    PackedBody body;
    QString project;
    QStringList people;
    QStringList aliases; // the frontmatter's other names of the note, which links may use
    bool isLocked = false;
    bool isDamaged = false;
    std::optional<QDateTime> modified;
    OptionalText icon;
    OptionalText createdBy;
    OptionalText editedBy;
    OptionalText status;
    OptionalText origin;
    QString filenameStem;
    std::optional<QDateTime> createdDate;
    PaletteFold paletteFold;

    const QString& id() const { return path; }
    QString bodyText() const { return body.text(); }
    void setBodyText(const QString& text) { body = PackedBody::fromText(text); }
    bool operator==(const VaultDoc&) const = default;

    // A `created` value in the internet date-time form ("2024-05-01T09:30:00Z", or with an offset; no fractional
    // seconds), else in the day form read as midnight UTC; none for anything else.
    static std::optional<QDateTime> parseCreated(const std::optional<QString>& created);
};

using VaultDocs = QList<VaultDoc>;

} // namespace tollvane
