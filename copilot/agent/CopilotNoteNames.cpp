#include "copilot/agent/CopilotNoteNames.h"

#include "graph/GraphBuilder.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

namespace {

const QString plainExtension = u'.' + QString::fromLatin1(vaultcrypto::VaultNoteFile::plaintextExtension);
const QString sealedExtension = u'.' + QString::fromLatin1(vaultcrypto::VaultNoteFile::sealedExtension);

} // namespace

CopilotNoteNames::CopilotNoteNames(QString vaultRoot, VaultDocs docs)
    : m_root(std::move(vaultRoot))
    , m_docs(std::move(docs))
{
}

QString CopilotNoteNames::shown(const QString& relativePath)
{
    if (!relativePath.endsWith(sealedExtension, Qt::CaseInsensitive))
        return relativePath;
    return relativePath.chopped(sealedExtension.size()) + plainExtension;
}

bool CopilotNoteNames::isNote(const QString& relativePath) const
{
    if (!m_paths) {
        m_paths.emplace();
        for (const VaultDoc& doc : m_docs)
            m_paths->insert(GraphBuilder::relativePath(doc.path, m_root));
    }
    if (m_paths->contains(relativePath))
        return true;
    // A note written earlier in the turn is on disk, not yet among the notes the turn started with.
    return QFileInfo(QDir(m_root).filePath(relativePath)).isFile();
}

QString CopilotNoteNames::resolve(const QString& given) const
{
    const QString name = given.trimmed();
    if (name.isEmpty() || isNote(name))
        return given;
    const auto twin = [&](const QString& from, const QString& to) -> std::optional<QString> {
        if (!name.endsWith(from, Qt::CaseInsensitive))
            return std::nullopt;
        const QString other = name.chopped(from.size()) + to;
        return isNote(other) ? std::optional(other) : std::nullopt;
    };
    if (const std::optional<QString> other = twin(plainExtension, sealedExtension))
        return *other;
    if (const std::optional<QString> other = twin(sealedExtension, plainExtension))
        return *other;
    QString link = name;
    if (link.startsWith(QLatin1String("[[")) && link.endsWith(QLatin1String("]]")))
        link = link.mid(2, link.size() - 4);
    if (link.endsWith(plainExtension, Qt::CaseInsensitive))
        link.chop(plainExtension.size());
    if (!m_links)
        m_links.emplace(m_docs);
    if (const std::optional<qsizetype> at = m_links->resolve(WikilinkTarget::target(link)))
        return GraphBuilder::relativePath(m_docs.at(*at).path, m_root);
    return given;
}

} // namespace tollvane
