#pragma once
#include "vault/VaultDoc.h"

namespace tollvane::test {

// A note of the vault "/V" as the scan gives it: its folder and file name taken from `relPath`.
inline VaultDoc graphNote(const QString& relPath, const QString& title, const QString& body = {})
{
    VaultDoc d;
    d.path = QStringLiteral("/V/") + relPath;
    d.title = title;
    d.setBodyText(body);
    const qsizetype slash = relPath.lastIndexOf(u'/');
    d.folder = slash < 0 ? QString() : relPath.left(slash);
    d.filenameStem = relPath.mid(slash + 1).section(u'.', 0, 0);
    return d;
}

} // namespace tollvane::test
