#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace tollvane {

// Owns the editor's floating overlays over one surface (the text view's viewport): the typing menus, the inline
// toolbar, the table chrome. It shows each at its frame, moves and hides it, and deletes it only on a later
// turn, hidden first, so Qt never delivers an event to a deleted overlay. An overlay shows where it belongs,
// never first at the surface's corner under the pointer. Main thread only.
class EditorOverlayHost : public QObject {
    Q_OBJECT
public:
    explicit EditorOverlayHost(QWidget* surface, QObject* parent = nullptr);
    ~EditorOverlayHost() override;

    QWidget* surface() const { return m_surface; }

    // Takes an overlay onto the surface, hidden until placed.
    void adopt(QWidget* overlay);
    // Moves the overlay to `frame` (surface coordinates), then shows it.
    void place(QWidget* overlay, const QRect& frame);
    void show(QWidget* overlay);
    void hide(QWidget* overlay);
    // Hidden at once, deleted on a later turn; the host lets go of it.
    void retire(QWidget* overlay);
    bool owns(const QWidget* overlay) const;
    QList<QWidget*> overlays() const;

    // While an owner updates an overlay (creates, fills, shows, moves it), the enter and leave Qt synthesises
    // for the resting pointer are no hover: owners ask before acting on a row's hover.
    bool isUpdating() const { return m_updating > 0; }
    class Update {
    public:
        explicit Update(EditorOverlayHost& host)
            : m_host(&host)
        {
            ++m_host->m_updating;
        }
        ~Update()
        {
            if (m_host)
                --m_host->m_updating;
        }
        Update(const Update&) = delete;
        Update& operator=(const Update&) = delete;

    private:
        QPointer<EditorOverlayHost> m_host;
    };

private:
    void prune();

    QPointer<QWidget> m_surface;
    QList<QPointer<QWidget>> m_overlays;
    int m_updating = 0;
};

} // namespace tollvane
