#include "vault/notes/NoteOpeningPane.h"

#include "vault/notes/NoteOpenSkeletonView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariantAnimation>
#include <QWindow>
#include <utility>

namespace tollvane {

NoteOpeningPane::NoteOpeningPane(QString noteID, EditorBuilder editor, bool reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_noteID(std::move(noteID))
    , m_build(std::move(editor))
{
    m_skeleton = new NoteOpenSkeletonView(!reduceMotion, this);
    m_skeleton->setGeometry(rect());
    connect(m_skeleton, &NoteOpenSkeletonView::painted, this, [this] {
        m_skeletonPainted = true;
        if (std::exchange(m_mountAfterPaint, false))
            scheduleMount(m_noteID);
    });
}

void NoteOpeningPane::setNoteID(const QString& id)
{
    if (id == m_noteID)
        return;
    m_noteID = id;
    begin(id);
}

bool NoteOpeningPane::showsEditor() const
{
    return m_editor && m_mountedID == m_noteID && m_machine.isOpening(m_noteID);
}

void NoteOpeningPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both fill the pane, the skeleton above the editor as its veil while they cross-fade.
    m_skeleton->setGeometry(rect());
    if (m_editor)
        m_editor->setGeometry(rect());
}

namespace {

// The mount of one note, posted at low priority, behind a paint the window has asked for.
class NoteMountEvent : public QEvent {
public:
    explicit NoteMountEvent(QString id)
        : QEvent(type())
        , id(std::move(id))
    {
    }
    static QEvent::Type type()
    {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    const QString id;
};

} // namespace

bool NoteOpeningPane::event(QEvent* event)
{
    if (event->type() == NoteMountEvent::type()) {
        mount(static_cast<NoteMountEvent*>(event)->id);
        return true;
    }
    return QWidget::event(event);
}

void NoteOpeningPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_begun)
        begin(m_noteID);
    else if (!m_mountedID && m_machine.isOpening(m_noteID))
        scheduleMount(m_noteID); // hidden when its mount came
}

void NoteOpeningPane::dropEditor()
{
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
}

void NoteOpeningPane::stopFade()
{
    if (m_fade)
        m_fade->stop(); // deletes itself
    m_skeleton->setVeil(std::nullopt);
}

void NoteOpeningPane::begin(const QString& id)
{
    m_begun = true;
    m_skeletonPainted = false;
    m_mountAfterPaint = false;
    m_machine.begin(id);
    m_mountedID.reset();
    dropEditor();
    stopFade(); // a fade still running for the previous note
    m_skeleton->show();
    m_skeleton->raise();
    scheduleMount(id);
}

void NoteOpeningPane::scheduleMount(const QString& id)
{
    // Always a later turn of the main queue, so the skeleton is drawn before the editor is built.
    QCoreApplication::postEvent(this, new NoteMountEvent(id), Qt::LowEventPriority);
}

void NoteOpeningPane::mount(const QString& id)
{
    if (!m_machine.isOpening(id) || m_noteID != id || m_mountedID)
        return; // a later begin has taken over
    if (isHidden())
        return; // put away (a page dropping it): built when it shows again, if ever
    // The editor takes longer to build than a frame: the page turns to the skeleton first. A window not on screen
    // yet paints nothing to wait for.
    const QWindow* shownIn = window()->windowHandle();
    if (!m_skeletonPainted && m_skeleton->isVisible() && shownIn && shownIn->isExposed()
        && !m_skeleton->visibleRegion().isEmpty()) {
        m_mountAfterPaint = true;
        m_skeleton->update();
        return;
    }
    QWidget* built = m_build ? m_build([this, id] { markReady(id); }) : nullptr;
    m_mountedID = id;
    if (!built)
        return;
    m_editor = built;
    built->setParent(this);
    built->setGeometry(rect());
    built->show();
    // The skeleton stays above the editor as its veil, fading out as the editor shows through.
    m_skeleton->raise();
    m_skeleton->setVeil(1.0);
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(crossFadeMs);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, m_skeleton,
        [skeleton = m_skeleton](const QVariant& value) { skeleton->setVeil(value.toDouble()); });
    QPointer<QWidget> mounted = built;
    connect(fade, &QVariantAnimation::finished, this, [this, mounted] {
        m_skeleton->setVeil(std::nullopt);
        if (mounted && mounted == m_editor)
            m_skeleton->hide();
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void NoteOpeningPane::markReady(const QString& id)
{
    m_machine.markReady(id);
}

} // namespace tollvane
