#pragma once
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_cursor_theme;
struct wl_pointer;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace tollvane {

class WaylandConnection;

// A surface of ours on the top layer of a wlroots compositor (the layer-shell protocol): above the application
// windows, placed where it is put (anchored to the output's top and left edges, the frame's origin as margins from
// them), never given the keyboard. What it shows comes as premultiplied ARGB32 pixels through shared-memory
// buffers; the pointer's entering, leaving, moving and buttons over it come back as signals, in the surface's own
// coordinates. Compositors without the protocol (GNOME's) give none. Main thread only.
class WaylandLayerSurface : public QObject {
    Q_OBJECT
public:
    // Nothing when no compositor answers or it offers no layer shell; `error` says why. `nameSpace` names the
    // surface to the compositor (its rules may match it).
    static std::unique_ptr<WaylandLayerSurface> open(const QString& nameSpace, QString* error);
    ~WaylandLayerSurface() override;

    // Where it stands on the output and how large it is; applied with the next picture. The origin counts from
    // the output's top left corner, or from a panel's edge where one keeps the space (swaybar).
    void setFrame(const QRect& frame);
    QRect frame() const { return m_frame; }
    // The point of the output the pointer's positions are measured from: where the compositor is known to hold
    // the surface (while a move is on its way, the old place), or, while a button is held, where it stood at the
    // press, as sway measures a drag. None before the compositor placed it.
    std::optional<QPoint> pointerOrigin() const;
    // Shows `pixels` (premultiplied ARGB32 in the machine's order, `bytesPerLine` apart) at the frame's size,
    // mapping the surface first where it is hidden. False once the compositor is gone.
    bool present(const uchar* pixels, qsizetype bytesPerLine, QSize size);
    // Unmapped until the next picture.
    void hide();
    bool isShown() const { return m_layer != nullptr; }
    // Shown and acknowledged by the compositor: its first configure came and the picture went with it.
    bool isMapped() const { return m_mapped; }
    WaylandConnection& connection() const { return *m_connection; }

signals:
    void pointerEntered(QPointF position);
    void pointerLeft();
    void pointerMoved(QPointF position);
    // `button` as the kernel numbers it (BTN_LEFT 0x110, BTN_RIGHT, BTN_MIDDLE).
    void pointerButton(QPointF position, int button, bool pressed);
    // The compositor took the surface away (its output went); the next picture maps it anew.
    void closed();

private:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        uchar* data = nullptr;
        qsizetype bytes = 0;
        QSize size;
        bool busy = false;
    };
    WaylandLayerSurface(std::unique_ptr<WaylandConnection> connection, wl_compositor* compositor, wl_shm* shm,
        zwlr_layer_shell_v1* shell, QString nameSpace);
    void createLayer();
    void destroyLayer();
    void applyFrame();
    Buffer* freeBuffer(QSize size);
    void destroyBuffer(Buffer& buffer);
    bool attachPending();
    void updatePointer();
    void confirmPlacement(wl_callback* callback, QRect frame);
    std::vector<std::pair<wl_callback*, QRect>> m_placements;
    static void configure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height);
    static void layerClosed(void* data, zwlr_layer_surface_v1*);

    std::unique_ptr<WaylandConnection> m_connection;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    zwlr_layer_shell_v1* m_shell = nullptr;
    QString m_nameSpace;
    wl_surface* m_surface = nullptr;
    zwlr_layer_surface_v1* m_layer = nullptr;
    bool m_configured = false;
    bool m_mapped = false;
    QRect m_frame;
    QRect m_appliedFrame;
    QRect m_placedFrame;
    std::optional<QPoint> m_pressOrigin;
    int m_buttonsHeld = 0;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    // The picture waiting for the first configure.
    std::vector<uchar> m_pending;
    qsizetype m_pendingBytesPerLine = 0;
    QSize m_pendingSize;

    wl_pointer* m_pointer = nullptr;
    QPointF m_pointerAt;
    bool m_pointerInside = false;
    wl_cursor_theme* m_cursorTheme = nullptr;
    wl_surface* m_cursorSurface = nullptr;
};

} // namespace tollvane
