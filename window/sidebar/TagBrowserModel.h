#pragma once
#include "vault/browser/VaultBrowserModel.h"
#include "window/sidebar/TagBrowser.h"

#include <QAbstractListModel>
#include <functional>

namespace tollvane {

// The tag browser's results as an item model: one row per note carrying every browsed tag, plus the tags to
// narrow by. The results are worked out off the main thread, and only while the page is shown: a hidden page notes
// that the vault or the browsed tags changed and computes once when it comes to the front.
class TagBrowserModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        TitleRole,
        ContextRole, // the search's match context, or invalid
        FolderRole, // the folder identity, "" at the root
        DateRole, // the created day ("2024-05-01"), or invalid
        TagsRole, // QStringList: the tags the card shows
        TagsOverflowRole, // "+N" when more tags than shown, or invalid
        SelectedRole,
    };
    using FileExists = std::function<bool(const QString& path)>; // any thread

    explicit TagBrowserModel(VaultBrowserModel& lib, FileExists fileExists = {}, QObject* parent = nullptr);

    void setShown(bool shown);
    bool shown() const { return m_shown; }
    const TagBrowserResults& results() const { return m_results; }
    // How many computations ran; a hidden page runs none.
    int computeCount() const { return m_computes; }
    // Whether the shown results answer the vault and tags as they are now.
    bool current() const { return m_computedKey == key(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void resultsChanged();

private:
    QString key() const;
    void changed();
    void compute();

    VaultBrowserModel& m_lib;
    FileExists m_fileExists;
    TagBrowserResults m_results;
    QString m_computedKey;
    QString m_runningKey;
    bool m_shown = false;
    int m_computes = 0;
};

} // namespace tollvane
