#pragma once
#include "window/nav/ProjectLayout.h"

#include <QObject>
#include <QString>

namespace tollvane {

class VaultBrowserModel;

// The page a window shows. It narrows the window's browser model to the folder a folder page shows, before it
// tells anyone, so a listener reading the model's list sees the new page's notes. One per window; main thread.
class WindowNav : public QObject {
    Q_OBJECT
public:
    using Nav = ProjectLayout::NavKind;
    using Case = Nav::Case;

    explicit WindowNav(VaultBrowserModel& model, QObject* parent = nullptr);

    const Nav& nav() const { return m_nav; }
    void setNav(const Nav& nav);
    // Only the notes pages (all notes, a folder) list notes; from any other page this goes to all notes.
    void showNotesPage();
    bool showsNotesPage() const { return m_nav.kind == Case::all || m_nav.kind == Case::folder; }
    // The page's title as the list header and the placeholder pages show it (localized).
    QString title() const;

signals:
    void navChanged();

private:
    VaultBrowserModel& m_model;
    Nav m_nav;
};

} // namespace tollvane
