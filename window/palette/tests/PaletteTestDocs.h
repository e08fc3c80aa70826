#pragma once
#include "vault/VaultDoc.h"

#include <QDateTime>
#include <QTimeZone>

namespace tollvane::test {

// A scanned note as the vault's scan makes one, with its palette fold.
struct DocSpec {
    QString title;
    QString folder;
    QStringList tags;
    QString body;
    QString stem;
    std::optional<QDateTime> created;
    bool locked = false;
    std::optional<QString> origin;
    std::optional<QDateTime> modified;
};

inline VaultDoc makeDoc(const DocSpec& s, const QString& root = QStringLiteral("/vault"))
{
    VaultDoc d;
    d.title = s.title;
    d.folder = s.folder;
    d.tags = s.tags;
    d.setBodyText(s.body);
    d.filenameStem = s.stem.isEmpty() ? s.title : s.stem;
    d.path = root + QLatin1Char('/') + (s.folder.isEmpty() ? QString() : s.folder + QLatin1Char('/'))
        + d.filenameStem + QStringLiteral(".md");
    d.createdDate = s.created;
    d.isLocked = s.locked;
    d.origin = s.origin;
    d.modified = s.modified;
    d.paletteFold = PaletteFold(d.title, d.tags.join(QLatin1Char(' ')), d.filenameStem);
    return d;
}

inline QStringList titles(const VaultDocs& docs)
{
    QStringList out;
    for (const VaultDoc& d : docs)
        out << d.title;
    return out;
}

inline QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0), QTimeZone::utc());
}

} // namespace tollvane::test
