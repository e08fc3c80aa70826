#pragma once
#include "tasks/ActionItemDraft.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// Whether a window's create dialog or review is open, for views that need nothing else.
class TaskOverlayPresence : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isOpen() const { return m_open; }
    void set(bool open);
signals:
    void isOpenChanged(bool open);

private:
    bool m_open = false;
};

// One window's create flow: the dialog's session and draft, the submitted items shown as being added until a scan
// holds their line, and the drafts whose write failed, which go back into the dialog (when it holds no other work)
// or into a kept list to restore: a typed item is never lost. The write is the owner's; it answers on the main
// thread. Main thread only.
class ActionItemCreateModel : public QObject {
    Q_OBJECT
public:
    using Presence = TaskOverlayPresence;
    struct Session {
        int id = 0;
        bool operator==(const Session&) const = default;
    };
    struct Pending {
        int id = 0;
        QString title; // cleaned, for the notice row
        QString line; // the item's task line
        int needed = 0; // equal task lines the vault must hold for this item to have landed
        ActionItemDraft draft;
        bool operator==(const Pending&) const = default;
    };
    struct Kept {
        int id = 0;
        ActionItemDraft draft;
        bool operator==(const Kept&) const = default;
    };
    using Write = std::function<void(const QStringList& lines, std::function<void(bool stored)> done)>;
    using Counts = QHash<QString, int>; // trimmed task line -> how many the vault holds

    // Without `onFailure` a failed write is reported under "vault" as "action_item_create_failed".
    explicit ActionItemCreateModel(Write write, std::function<void()> onFailure = {}, QObject* parent = nullptr);

    Presence& presence() { return *m_presence; }
    const std::optional<Session>& dialog() const { return m_dialog; }
    void setDialog(const std::optional<Session>& session);
    const ActionItemDraft& draft() const { return m_draft; }
    void setDraft(const ActionItemDraft& draft);
    const QList<Pending>& pending() const { return m_pending; }
    const QList<Kept>& kept() const { return m_kept; }
    void removeKept(int id);
    bool problemShown() const { return m_problemShown; }
    std::optional<QString> problemText() const;

    void openDialog(const std::optional<ActionItem>& quickAdd = std::nullopt);
    void openDraft();
    // False, changing nothing, when the draft gives no lines.
    bool submit(const Counts& counts);
    void reconcile(const Counts& counts);
    void restore(int id);

signals:
    void changed(); // any published field

private:
    void openSession();
    void finish(const Pending& entry, bool stored);
    int takeID() { return m_nextID++; }

    Presence* m_presence;
    std::optional<Session> m_dialog;
    ActionItemDraft m_draft;
    QList<Pending> m_pending;
    QList<Kept> m_kept;
    bool m_problemShown = false;
    Write m_write;
    std::function<void()> m_onFailure;
    int m_nextID = 1;
};

} // namespace tollvane
