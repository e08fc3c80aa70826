#pragma once
#include "vault/notes/NoteOpenMachine.h"

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace tollvane {

class NoteOpenSkeletonView;

// Wraps a note's editor: for a newly selected note it shows the skeleton at once, mounts the editor on a later turn
// of the main queue once the skeleton is on screen, with a 0.12 s cross-fade, and tracks the opening in its
// phase machine, so switching notes quickly mounts only the last one's editor. The fade is the skeleton drawn as a
// veil over the editor (`NoteOpenSkeletonView::setVeil`): an opacity effect would render the editor, and lay out
// every hidden widget it holds, off screen on each frame. Main thread.
class NoteOpeningPane : public QWidget {
    Q_OBJECT
public:
    // Builds the editor; the editor calls `ready` once it has styled its text for the first time.
    using EditorBuilder = std::function<QWidget*(std::function<void()> ready)>;
    static constexpr int crossFadeMs = 120;

    NoteOpeningPane(QString noteID, EditorBuilder editor, bool reduceMotion, QWidget* parent = nullptr);

    const QString& noteID() const { return m_noteID; }
    void setNoteID(const QString& id);

    void begin(const QString& id);
    void markReady(const QString& id);

    const NoteOpenMachine& machine() const { return m_machine; }
    const std::optional<QString>& mountedID() const { return m_mountedID; }
    bool showsEditor() const;
    QWidget* editor() const { return m_editor; }
    NoteOpenSkeletonView* skeleton() const { return m_skeleton; }
    // The cross-fade under way, if any.
    QAbstractAnimation* fade() const { return m_fade; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleMount(const QString& id);
    void mount(const QString& id);
    void dropEditor();
    void stopFade();

    QString m_noteID;
    EditorBuilder m_build;
    NoteOpenMachine m_machine;
    std::optional<QString> m_mountedID;
    NoteOpenSkeletonView* m_skeleton = nullptr;
    QPointer<QWidget> m_editor;
    QPointer<QAbstractAnimation> m_fade;
    bool m_begun = false;
    bool m_skeletonPainted = false; // since the last begin
    bool m_mountAfterPaint = false;
};

} // namespace tollvane
