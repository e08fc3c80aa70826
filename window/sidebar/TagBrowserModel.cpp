#include "window/sidebar/TagBrowserModel.h"

#include "foundation/OffMainThread.h"
#include "window/sidebar/TagRules.h"

#include <QFileInfo>

namespace tollvane {

TagBrowserModel::TagBrowserModel(VaultBrowserModel& lib, FileExists fileExists, QObject* parent)
    : QAbstractListModel(parent)
    , m_lib(lib)
    , m_fileExists(fileExists ? std::move(fileExists) : FileExists([](const QString& p) { return QFileInfo::exists(p); }))
{
    connect(&m_lib, &VaultBrowserModel::docsChanged, this, &TagBrowserModel::changed);
    connect(&m_lib, &VaultBrowserModel::browsingTagsChanged, this, &TagBrowserModel::changed);
    connect(&m_lib, &VaultBrowserModel::selectionChanged, this, [this] {
        if (!m_results.results.isEmpty())
            emit dataChanged(index(0), index(int(m_results.results.size()) - 1), {SelectedRole});
    });
}

QString TagBrowserModel::key() const
{
    return TagBrowserResults::key(m_lib.docsGeneration(), m_lib.browsingTags());
}

void TagBrowserModel::setShown(bool shown)
{
    m_shown = shown;
    changed();
}

void TagBrowserModel::changed()
{
    if (m_shown && !current() && m_runningKey != key())
        compute();
}

void TagBrowserModel::compute()
{
    ++m_computes;
    m_runningKey = key();
    const VaultDocs docs = m_lib.docs();
    const QStringList tags = m_lib.browsingTags();
    const FileExists exists = m_fileExists;
    OffMainThread::onPool<TagBrowserResults>(
        this, [docs, tags, exists] { return TagBrowserResults::compute(docs, tags, exists); },
        [this, computedFor = m_runningKey](TagBrowserResults results) {
            if (computedFor != m_runningKey)
                return; // a newer computation runs
            m_runningKey.clear();
            beginResetModel();
            m_results = std::move(results);
            m_computedKey = computedFor;
            endResetModel();
            emit resultsChanged();
            changed(); // the vault may have moved on meanwhile
        });
}

int TagBrowserModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_results.results.size());
}

QVariant TagBrowserModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_results.results.size())
        return {};
    const VaultDoc& doc = m_results.results[index.row()];
    switch (role) {
    case PathRole:
        return doc.path;
    case Qt::DisplayRole:
    case TitleRole:
        return doc.title;
    case ContextRole:
        if (const auto context = m_lib.searchContext(doc))
            return *context;
        return {};
    case FolderRole:
        return doc.folder;
    case DateRole:
        if (doc.created && !doc.created->isEmpty())
            return doc.created->left(10);
        return {};
    case TagsRole:
        return TagChipStyle::render(doc.tags, TagChipStyle::Context::dense, 3).shown;
    case TagsOverflowRole:
        if (const auto more = TagChipStyle::render(doc.tags, TagChipStyle::Context::dense, 3).overflowLabel)
            return *more;
        return {};
    case SelectedRole:
        return m_lib.selectedID() == doc.path;
    default:
        return {};
    }
}

} // namespace tollvane
