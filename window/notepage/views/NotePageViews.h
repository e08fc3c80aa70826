#pragma once
#include "design/ColorScheme.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/textview2/MarkdownTextView2.h"
#include "markdown/NoteBlock.h"
#include "reader/NoteFind.h"
#include "vault/VaultDoc.h"
#include "vault/notes/NoteEditWrite.h"
#include "window/notepage/views/EditorKeyHold.h"
#include "window/notepage/views/NoteFindController.h"
#include "window/notepage/views/NotePagePlace.h"
#include "window/notereader/ReaderScroll.h"
#include "window/notetools/AttachmentDrops.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QUrl;

namespace tollvane {

class NoteOpeningPane;
class VaultWikilinkTargets;
class NoteReaderView;

// The find bar: field, "n of m", previous, next and close. Return steps forward, Shift+Return back, Escape
// closes.
class NoteFindBarView : public QWidget {
    Q_OBJECT
public:
    NoteFindBarView(ColorScheme scheme, QWidget* parent = nullptr);
    void setState(const QString& query, int current, int count);
    void focusField();
    QLineEdit* field() const { return m_field; }
    QLabel* counter() const { return m_counter; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* closeButton() const { return m_close; }
    std::function<void(const QString&)> onTyped;
    std::function<void()> onAdvance;
    std::function<void()> onRetreat;
    std::function<void()> onClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field = nullptr;
    QLabel* m_counter = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_close = nullptr;
    bool m_applying = false;
};

// The stack of refusal cards: coral, the message and Dismiss, newest last.
class AutoSaveNoticeStackView : public QWidget {
    Q_OBJECT
public:
    explicit AutoSaveNoticeStackView(QWidget* parent = nullptr);
    void setNotices(const QList<AutoSaveRefusalNotice::Notice>& notices);
    QStringList texts() const;
    std::function<void(const QString& id)> onDismiss;
    // The card of edits kept in a separate note: its Open button opens that note.
    std::function<void(const QString& path)> onOpenKept;

private:
    QVBoxLayout* m_cards = nullptr;
};

// The note's body on the page: the find bar above, then the reader (reading layout) or the Markdown editor
// (editor layout). The editor is built per note and shows once it has styled its text.
class NotePageView : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> onReaderDoubleTap;
        std::function<void(const QString&)> onEdited;
        std::function<void()> onFindShortcut;
        // The note a link names (its path) and whether it opens in a new tab (Ctrl+click).
        std::function<void(const QString& path, bool newTab)> onOpenWikilink;
        // The empty tab's three actions.
        std::function<void()> onNewNote;
        std::function<void()> onOpenNote;
        std::function<void()> onCloseTab;
        // The reader's to-do check box (its ordinal in the note) and attachment chips.
        std::function<void(qint64 ordinal)> onToggleTask;
        std::function<void(const QUrl&)> onOpenAttachment;
    };
    NotePageView(ColorScheme scheme, QWidget* parent = nullptr);
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // Markdown files only dropped on the editor: an import (refused while unset). Files of any other kind become
    // attachments of the open note through the page's own drop handler.
    std::function<bool(const QList<QUrl>&)> onMarkdownImportDrop;
    // The files a drag over the editor carries, none once it left or dropped (the window's drop overlay).
    std::function<void(const std::optional<QList<QUrl>>&)> onEditorFileDragState;
    // A note's file changed behind the editor (embeds appended to a note no longer open).
    std::function<void()> onNoteFileChanged;

    // The reading layout of `noteID`'s body; attachments resolve under the vault root.
    void showReader(const std::optional<QString>& noteID, const QString& bodyText, const NoteFindModel& find,
        const std::optional<QString>& vaultRoot);
    // Scrolls the reader to a block: centred for a find match, at the top for a jump.
    void scrollReaderTo(qint64 blockIndex, ReaderScroll::Alignment alignment);
    // The editor of `noteID` with the draft; a new note gets a fresh editor (and undo history).
    void showEditor(
        const QString& noteID, const QString& draft, bool editable, const QString& vaultRoot, const VaultDocs& docs);
    // The window model's shared link index the editors resolve wikilinks through; without it each editor builds
    // one of its own over the docs it is given.
    void setWikilinkTargets(VaultWikilinkTargets* targets);
    // The line provenance of the note the editor shows (its body's blocks), for the editor's gutter.
    void setEditorProvenance(const ProvenanceIndex& provenance);
    // The page replaced the whole draft (seeding, reconciling): the editor takes it in.
    void replaceDraft(const QString& text);
    // No note to show: the text, and for the empty tab its New note / Open a note / Close tab buttons.
    void showEmpty(const QString& text, bool emptyTab);
    // A note that cannot be shown (damaged or locked): the text in place of the body.
    void showUnavailable(const QString& text);
    // A page of its own in place of the body (a locked or a damaged note's): made by `make` unless the page shown
    // last has the same key, which is kept as it is.
    void showPage(const QString& key, const std::function<QWidget*()>& make);
    QWidget* shownPage() const;
    void setEditable(bool editable);
    void setFindHighlight(const EditorFindHighlight& highlight);
    // Opens the toggles and headings around the current match; each new token acts once.
    void setFoldExpand(const FoldExpandRequest& request);
    void clear();

    // Where the reader stands in the editor's note; none without an editor.
    std::optional<NotePagePlace> place() const;
    // The place comes back once that note's editor is up and on screen; another note shown first drops it.
    void restorePlace(const NotePagePlace& place);
    // The next note's editor will take the keyboard: keys typed until it does are held for it.
    void holdKeysForEditor();
    // The editor takes the keyboard now if it is on screen, else once it is, however long it takes to build; keys
    // typed meanwhile are held, and the page keeps the keyboard from the window's other widgets until then.
    enum class Caret { kept, atEnd };
    void focusEditorWhenShown(Caret caret = Caret::kept);
    const EditorKeyHold& keyHold() const { return *m_keyHold; }

    bool showsEditor() const;
    bool showsReader() const;
    // The empty state's text, or empty while a note shows.
    QString emptyText() const;
    QWidget* emptyTabActions() const { return m_emptyActions; }
    MarkdownTextView* editor() const;
    // The second text view, when the developer preference built it in place of the editor.
    MarkdownTextView2* editor2() const { return m_editor2; }
    // The text view of whichever editor shows the note.
    TextView* editorTextView() const;
    NoteReaderView* reader() const { return m_reader; }
    NoteFindBarView* findBar() const { return m_findBar; }
    NoteOpeningPane* openingPane() const { return m_pane; }
    NoteDropHandler& drops() const { return *m_drops; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyPendingPlace();
    NoteReaderView* buildReader();
    QWidget* buildEditorView(std::function<void()> ready);
    MarkdownTextView* buildEditor(std::function<void()> ready);
    MarkdownTextView2* buildEditor2(std::function<void()> ready);
    void dropPane();
    bool editorFileDrop(const QList<QUrl>& urls, int at);
    void insertEmbeds(const EmbedDropRequest& request);

    ColorScheme m_scheme;
    Hooks m_hooks;
    NoteFindBarView* m_findBar = nullptr;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_readerScroll = nullptr;
    NoteReaderView* m_reader = nullptr;
    QWidget* m_editorSlot = nullptr;
    QWidget* m_empty = nullptr;
    QPointer<QWidget> m_page;
    QString m_pageKey;
    QLabel* m_emptyText = nullptr;
    QWidget* m_emptyActions = nullptr;
    NoteOpeningPane* m_pane = nullptr;
    QPointer<MarkdownTextView> m_editor;
    QPointer<MarkdownTextView2> m_editor2;
    QPointer<QWidget> m_editorView; // the text view of whichever editor is mounted
    QString m_editorNote;
    std::optional<NotePagePlace> m_pendingPlace;
    EditorKeyHold* m_keyHold = nullptr;
    bool m_focusWhenShown = false;
    Caret m_caretWhenShown = Caret::kept;
    void takeFocusIfWanted();
    ProvenanceIndex m_editorProvenance;
    QString m_pendingDraft;
    bool m_editable = true;
    QString m_vaultRoot;
    VaultDocs m_docs;
    QPointer<VaultWikilinkTargets> m_wikilinkTargets;
    std::shared_ptr<const EditorWikilinks> editorWikilinks() const;
    // The editor's text is the draft with the empty last line a click below the text adds: no edit.
    static bool isLandingLine(const QString& text, const QString& draft);
    void setEditorDocs(const VaultDocs& docs);
    void releaseEditorDocs();
    EditorFindHighlight m_highlight;
    int m_foldToken = 0;
    int m_embedToken = 0;
    std::unique_ptr<NoteDropHandler> m_drops;
};

} // namespace tollvane
