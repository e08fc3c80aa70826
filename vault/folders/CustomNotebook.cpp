#include "vault/folders/CustomNotebook.h"
#include "vault/folders/FolderText.h"

#include <QTextBoundaryFinder>

namespace tollvane {

namespace {

bool isSeparatorCharacter(QStringView character)
{
    const QList<char32_t> s = FolderText::scalars(character);
    if (s.isEmpty())
        return false;
    if (FolderText::isWhiteSpace(s.first()))
        return true;
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return FolderText::isControl(c); });
}

std::optional<QString> normalizedName(const QString& name, bool toleratesLength)
{
    const QString trimmed = FolderText::trimWhite(name);
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<FolderSegmentProblem> problem = CustomNotebook::segmentProblem(trimmed);
    if (problem && !(toleratesLength && *problem == FolderSegmentProblem::tooLong))
        return std::nullopt;
    if (CustomNotebook::reservedNames().contains(FolderText::nameKey(trimmed)))
        return std::nullopt;
    return trimmed;
}

bool isTopLevel(const CustomNotebook& notebook)
{
    return FolderText::components(notebook.name).size() < 2;
}

} // namespace

const QString CustomNotebook::hostileCharacters = QStringLiteral("/\\:*?\"<>|");

const QSet<QString>& CustomNotebook::reservedNames()
{
    static const QSet<QString> names {QStringLiteral("dictations"), QStringLiteral("notes"),
        QStringLiteral("decisions"), QStringLiteral("meetings"), QStringLiteral("conversations"),
        QStringLiteral("journal"), QStringLiteral("projects"), QStringLiteral("inbox"), QStringLiteral("ideas")};
    return names;
}

std::optional<FolderSegmentProblem> CustomNotebook::segmentProblem(const QString& component)
{
    for (const char32_t c : FolderText::scalars(component)) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c < 0x80 && hostileCharacters.contains(QChar(char16_t(c)))))
            return FolderSegmentProblem::illegal;
    }
    if (component.startsWith(u'.'))
        return FolderSegmentProblem::leadingDot;
    if (FolderText::characterCount(component) > 40)
        return FolderSegmentProblem::tooLong;
    return std::nullopt;
}

std::optional<QString> CustomNotebook::normalized(const QString& name)
{
    return normalizedName(name, false);
}

std::optional<QString> CustomNotebook::normalizedExisting(const QString& name)
{
    return normalizedName(name, true);
}

QString CustomNotebook::sanitizedAbout(const QString& about)
{
    QStringList pieces;
    QString current;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, about);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView character = QStringView(about).mid(start, end - start);
        start = end;
        if (isSeparatorCharacter(character)) {
            if (!current.isEmpty())
                pieces.append(std::exchange(current, QString()));
        } else {
            current.append(character);
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    return FolderText::firstCharacters(pieces.join(u' '), 280);
}

QSet<QString> CustomNotebook::allowedFolders(const QList<CustomNotebook>& custom)
{
    QSet<QString> out {QStringLiteral("dictations")};
    for (const CustomNotebook& notebook : custom)
        if (isTopLevel(notebook))
            out.insert(notebook.name);
    return out;
}

QString CustomNotebook::folderContractLine(const QList<CustomNotebook>& custom)
{
    QString list = QStringLiteral("\"dictations\" (ideas, thoughts, decisions, general info)");
    for (const CustomNotebook& notebook : custom) {
        if (!isTopLevel(notebook))
            continue;
        list += QStringLiteral(", \"") + notebook.name + u'"';
        const QString about = sanitizedAbout(notebook.about);
        if (!about.isEmpty())
            list += QStringLiteral(" (") + about + u')';
    }
    return QStringLiteral("- \"folder\": EXACTLY one of ") + list;
}

} // namespace tollvane
