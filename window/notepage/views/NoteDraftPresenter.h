#pragma once
#include "reader/NoteFind.h"
#include "vault/VaultDoc.h"
#include "window/notetools/AttachmentDrops.h"
#include "window/notetools/NoteToolActions.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tollvane {

class MarkdownTextView;
class NoteDraftSession;
class NoteFindController;
class NoteFooterCaptionModel;
class NotePageClock;
class NotePageView;
class NoteRightPanelHost;
class TagTokenField;
class VaultBrowserModel;

// The open note's live draft and its find on the note page's widgets: the page seeded from the draft once the
// body is in (and the keyboard given to the editor when asked), edits, the title and the tags fed back to the
// draft, edit mode, and the find bar over the editor or the reader's blocks. The draft's saves and gate are the
// NoteDraftSession's. What the window redraws goes out as signals. Main thread.
class NoteDraftPresenter : public QObject {
    Q_OBJECT
public:
    // The note page's widgets the draft and the find show in; set once the page is built.
    struct Parts {
        NotePageView* page = nullptr;
        TagTokenField* tags = nullptr;
        NoteRightPanelHost* panel = nullptr;
    };
    // `showsNotePage`: whether the window shows the note page now (find opens only there). `window`: the widget
    // whose window comes to the front when the editor takes the keyboard. Its owner deletes it before `session`.
    NoteDraftPresenter(VaultBrowserModel& lib, NoteDraftSession& session, NoteFooterCaptionModel& footer,
        NotePageClock& clock, std::function<bool()> showsNotePage, QWidget* window);
    ~NoteDraftPresenter() override;
    void setParts(Parts parts);

    NoteFindController& find() const { return *m_find; }
    bool mainWindowEditable() const;
    // The editor layout: in edit mode, or the note is open in a pop-out window (a read-only mirror).
    bool isEditorLayout() const;
    // The loaded body's raw text when it is this note's; empty otherwise. Never reads the disk.
    QString openDocRawText(const VaultDoc& doc) const;
    MarkdownTextView* noteEditor() const;
    // What drops onto the note need of the draft: whether it holds a note, the embeds appended to it, the reload.
    NoteDropHandler::Host dropHost();
    // What the note tools see of the live draft: the same gate and guarded save as the page's own.
    NoteDraftPort port();

    void edited(const QString& text);
    void resetForSelection();
    void seedIfNeeded();
    // The next seeding gives the editor the keyboard (a note opened from outside).
    void focusEditorOnSeed();
    void enterEditMode();
    void setEditTitle(const QString& title);
    void setEditTags(const QStringList& tags);
    // The body the model published changed: the draft follows, the page redraws.
    void bodyChanged();

    void openFind();
    void closeFind();
    // The editor and reader layouts swapped: the find's marks move over.
    void layoutShown(bool editorLayout);

signals:
    void pageChanged(); // the note page redraws
    void footerChanged(); // the footer's counts redraw
    void keepPreviewRequested(); // the note was put in edit mode: a preview tab is kept

private:
    void refreshFind();
    QList<QString> readerFindBlocks();
    bool isMeetingNote() const;

    VaultBrowserModel& m_lib;
    NoteDraftSession& m_session;
    NoteFooterCaptionModel& m_footer;
    std::function<bool()> m_showsNotePage;
    QPointer<QWidget> m_window;
    Parts m_parts;
    std::unique_ptr<NoteFindController> m_find;
    NoteFindBlockCache m_findBlocks;
    NoteFindSeek m_lastSeek;
    std::optional<bool> m_lastEditorLayout;
    bool m_seeding = false;
    bool m_focusEditorOnSeed = false;
};

} // namespace tollvane
