#include "window/notechrome/NotePopOut.h"

#include <QDir>

namespace tollvane {

std::optional<QString> NotePopOut::absoluteURL(const QString& path, const std::optional<QString>& vaultRoot)
{
    if (!vaultRoot || path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.contains(QStringLiteral("..")))
        return std::nullopt;
    QString root = *vaultRoot;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root + QLatin1Char('/') + pieces.join(QLatin1Char('/'));
}

bool NotePopOut::acceptsSelection(const std::optional<QString>& selected, const std::optional<QString>& target)
{
    if (!selected)
        return true;
    return target && QDir::cleanPath(*selected) == QDir::cleanPath(*target);
}

NotePopOut::CloseStep NotePopOut::afterCloseSave(const NoteSaveResultPolicy::Presentation& result)
{
    return result.refusal ? CloseStep::stayOpenShowingRefusal : CloseStep::closeNow;
}

NotePopOutRegistry& NotePopOutRegistry::shared()
{
    static NotePopOutRegistry* registry = new NotePopOutRegistry;
    return *registry;
}

void NotePopOutRegistry::insert(const QString& path)
{
    if (m_openPaths.contains(path))
        return;
    m_openPaths.insert(path);
    emit openPathsChanged();
}

NotePopOut::ClosePlan NotePopOutRegistry::release(const QString& path, bool draftIsDirty)
{
    const bool was = m_openPaths.remove(path);
    if (was)
        emit openPathsChanged();
    return {draftIsDirty, m_openPaths, was};
}

} // namespace tollvane
