#include "vault/notes/NoteOpeningPane.h"

#include "vault/notes/NoteOpenSkeletonView.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

namespace tollvane {

NoteOpeningPane::NoteOpeningPane(QString noteID, EditorBuilder editor, bool reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_noteID(std::move(noteID))
    , m_build(std::move(editor))
{
    m_skeleton = new NoteOpenSkeletonView(!reduceMotion, this);
    m_skeleton->setGeometry(rect());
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
    // Both fill the pane, the editor above the skeleton while they cross-fade.
    m_skeleton->setGeometry(rect());
    if (m_editor)
        m_editor->setGeometry(rect());
}

void NoteOpeningPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_begun)
        begin(m_noteID);
}

void NoteOpeningPane::dropEditor()
{
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
}

void NoteOpeningPane::begin(const QString& id)
{
    m_begun = true;
    m_machine.begin(id);
    m_mountedID.reset();
    dropEditor();
    m_skeleton->show();
    m_skeleton->raise();
    m_skeleton->setGraphicsEffect(nullptr); // stops a fade-out still running for the previous note
    // Always a later turn of the main queue, so the skeleton is drawn before the editor is built.
    QTimer::singleShot(0, this, [this, id] { mount(id); });
}

void NoteOpeningPane::mount(const QString& id)
{
    if (!m_machine.isOpening(id) || m_noteID != id)
        return; // a later begin has taken over
    QWidget* built = m_build ? m_build([this, id] { markReady(id); }) : nullptr;
    m_mountedID = id;
    if (!built)
        return;
    m_editor = built;
    built->setParent(this);
    built->setGeometry(rect());
    built->show();
    built->raise();

    auto* editorFade = new QGraphicsOpacityEffect(built);
    editorFade->setOpacity(0.0);
    built->setGraphicsEffect(editorFade);
    auto* fadeIn = new QPropertyAnimation(editorFade, "opacity", built);
    fadeIn->setDuration(crossFadeMs);
    fadeIn->setEasingCurve(QEasingCurve::InOutQuad);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    connect(fadeIn, &QPropertyAnimation::finished, built, [built] { built->setGraphicsEffect(nullptr); });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

    auto* skeletonFade = new QGraphicsOpacityEffect(m_skeleton);
    skeletonFade->setOpacity(1.0);
    m_skeleton->setGraphicsEffect(skeletonFade);
    auto* fadeOut = new QPropertyAnimation(skeletonFade, "opacity", m_skeleton);
    fadeOut->setDuration(crossFadeMs);
    fadeOut->setEasingCurve(QEasingCurve::InOutQuad);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    QPointer<QWidget> mounted = built;
    connect(fadeOut, &QPropertyAnimation::finished, this, [this, mounted] {
        if (mounted && mounted == m_editor)
            m_skeleton->hide();
        m_skeleton->setGraphicsEffect(nullptr);
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

void NoteOpeningPane::markReady(const QString& id)
{
    m_machine.markReady(id);
}

} // namespace tollvane
