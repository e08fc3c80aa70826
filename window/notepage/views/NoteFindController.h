#pragma once
#include "editor/textview/MarkdownTextView.h"
#include "reader/NoteFind.h"
#include "window/notepage/NotePageClock.h"

#include <QSet>
#include <functional>
#include <optional>

namespace tollvane {

// The folds the editor must open so the current match shows; a new token asks again.
struct FoldExpandRequest {
    QSet<int> toggleOrdinals;
    QSet<int> headingOrdinals;
    int token = 0;
    bool operator==(const FoldExpandRequest&) const = default;
};

// Find in the open note, over whichever text the page shows: the reader's blocks, or the editor's lines. A typed
// query is searched 0.12 s after the last keystroke (an emptied one at once); edits in the editor re-map the
// matches after the same pause without moving the view. Main thread.
class NoteFindController {
public:
    static constexpr int debounceMs = 120;
    struct Hooks {
        std::function<bool()> editorLayout;
        std::function<QString()> draftText; // the live draft (editor layout)
        std::function<QList<QString>()> readerBlocks; // the reader's find blocks (reading layout)
        std::function<void()> changed; // anything shown changed
        std::function<void()> focusField;
    };
    NoteFindController(NotePageClock& clock, Hooks hooks);

    bool shown() const { return m_shown; }
    const QString& query() const { return m_query; }
    const NoteFindModel& model() const { return m_model; }
    const std::vector<EditorFindRange>& editorRanges() const { return m_editorRanges; }
    int revealToken() const { return m_revealToken; }
    int focusToken() const { return m_focusToken; }
    const FoldExpandRequest& foldExpand() const { return m_foldExpand; }
    const std::optional<QString>& pendingSeed() const { return m_pendingSeed; }
    // The counter's two numbers: the current match (0 without one) and the count.
    std::pair<int, int> counter() const;
    EditorFindHighlight editorHighlight() const;
    int passes() const { return m_passes; }

    void open();
    void close();
    void typed(const QString& query);
    void advance();
    void retreat();
    // A selection change: the notes search query to find once the next body arrives (none closes find).
    void setPendingSeed(const std::optional<QString>& seed);
    // A notes search that kept the open note selected: find opens on that query (an all-blank one does nothing).
    void refine(const QString& query);
    // The loaded body changed (reaction to a new body): seed or refresh.
    void bodyChanged();
    // The page flipped between reading and editor layout.
    void layoutChanged();
    // The draft changed in the editor.
    void draftEdited();

private:
    void search(const QString& query);
    void searchDraft(const QString& query, const QString& text);
    bool refindAfterEdit(const QString& text);
    void refreshEditorRanges();
    void refreshFoldExpand();
    void changed();

    Debounce m_queryWait;
    Debounce m_editWait;
    Hooks m_hooks;
    bool m_shown = false;
    QString m_query;
    NoteFindModel m_model;
    std::vector<EditorFindRange> m_editorRanges; // one per match, in the same order
    QString m_editorSourceText;
    bool m_modelOverDraft = false; // the matches are over m_editorSourceText's lines
    int m_revealToken = 0;
    int m_focusToken = 0;
    FoldExpandRequest m_foldExpand;
    std::optional<QString> m_pendingSeed;
    int m_passes = 0;
};

} // namespace tollvane
