#pragma once
#include "vault/folders/NoteStatus.h"

#include <QObject>

namespace tollvane {

class UserDefaults;

// The observable status list over one user-defaults domain, read once at creation. Main thread only: views read
// `list()` and change it through `apply`, which stores a changed list under "noteStatuses" and then emits
// `listChanged`. A stored value that did not read whole is kept aside before it is first replaced.
class NoteStatusStore : public QObject {
    Q_OBJECT
public:
    static NoteStatusStore& shared();

    explicit NoteStatusStore(UserDefaults& defaults, QObject* parent = nullptr);

    const NoteStatuses& list() const { return m_list; }

    // A refusal comes back unchanged and nothing is stored; a list equal to the current one is ignored.
    std::optional<NoteStatusRefusal> apply(const NoteStatusListResult& result);
    // A plain list (a reorder) taken as an accepted result.
    void apply(const NoteStatuses& list);

signals:
    void listChanged();

private:
    UserDefaults& m_defaults;
    NoteStatuses m_list;
};

} // namespace tollvane
