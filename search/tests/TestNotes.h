#pragma once
#include "vault/VaultDoc.h"

namespace tollvane::testnotes {

// A scanned note under the vault "/V", its folder and file stem taken from the relative path.
inline VaultDoc at(const QString& relPath, const QString& title, const QString& body = {},
    const std::optional<QString>& created = std::nullopt)
{
    VaultDoc d;
    d.path = QStringLiteral("/V/") + relPath;
    d.title = title;
    d.setBodyText(body);
    d.created = created;
    const qsizetype slash = relPath.lastIndexOf(u'/');
    d.folder = slash < 0 ? QString() : relPath.left(slash);
    d.filenameStem = relPath.mid(slash + 1).section(u'.', 0, 0);
    return d;
}

} // namespace tollvane::testnotes
