#pragma once
#include "vault/folders/CustomNotebook.h"
#include "vault/folders/NotebookRenamePlan.h"

#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

class UserDefaults;

// The registered notebooks, kept whole as JSON under one user-defaults key and read afresh by every call. The
// read-modify-write calls (add, updateAbout, commitRename) hold one process-wide lock, so two callers never
// lose each other's change; load and save may be called from any thread.
class CustomNotebookStore {
public:
    static CustomNotebookStore& shared(); // standard user defaults, "customNotebooks"
    static const QString defaultKey;

    CustomNotebookStore(UserDefaults& defaults, QString key);

    // A malformed entry is skipped and the others load; an unreadable value loads as the empty list.
    QList<CustomNotebook> load() const;
    // A stored value that did not load whole is kept under "<key>.unreadable" before it is replaced.
    void save(const QList<CustomNotebook>& notebooks);

    std::optional<CustomNotebook> add(const QString& name, const QString& about);
    std::optional<CustomNotebook> add(const QString& name, const QString& about, const std::optional<QString>& parent);
    std::optional<CustomNotebook> updateAbout(const QString& name, const QString& about);
    NotebookRenamePlan planRename(const QString& from, const QString& to) const;
    bool commitRename(const QString& from, const QString& to);
    // Drops every notebook registered under the identity (ignoring case), keeping the others in order, as a
    // deleted folder's registrations go; gives how many went. Nothing is stored when none matched.
    int remove(const QString& identity);

    static QByteArray encode(const QList<CustomNotebook>& notebooks);
    struct Decoded {
        QList<CustomNotebook> notebooks;
        bool whole = false;
    };
    static Decoded decode(const QByteArray& data);

private:
    std::optional<CustomNotebook> upsert(const QString& identity, const QString& about);

    UserDefaults& m_defaults;
    QString m_key;
};

} // namespace tollvane
