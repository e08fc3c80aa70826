#include "vault/folders/UnfiledNote.h"
#include "vault/folders/CustomNotebook.h"
#include "vault/folders/FolderText.h"

#include <QStringList>
#include <functional>
#include <utility>

namespace tollvane {

namespace {

QStringList words(const QString& text, const std::function<bool(char32_t)>& isBreak)
{
    QStringList out;
    QString current;
    for (const char32_t c : FolderText::scalars(text)) {
        if (isBreak(c)) {
            if (!current.isEmpty())
                out.append(std::exchange(current, QString()));
        } else {
            current.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

} // namespace

std::optional<VaultNote> UnfiledNote::build(const QString& text, const QDateTime&)
{
    if (FolderText::trimWhite(text).isEmpty())
        return std::nullopt;
    VaultNote note;
    note.title = fallbackTitle(text);
    note.folder = QStringLiteral("inbox");
    note.tags = QStringList {QStringLiteral("unfiled")};
    note.body = text;
    return note;
}

QString UnfiledNote::fallbackTitle(const QString& text)
{
    const QStringList all = words(text, FolderText::isWhiteSpace);
    QString title = all.first(std::min<qsizetype>(8, all.size())).join(u' ');
    for (const QChar c : CustomNotebook::hostileCharacters)
        title.replace(c, u' ');
    title = words(FolderText::trimWhite(title), [](char32_t c) { return c == U' '; }).join(u' ');
    if (title.isEmpty())
        title = QStringLiteral("note");
    return FolderText::firstCharacters(title, 60);
}

} // namespace tollvane
