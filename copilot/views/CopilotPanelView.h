#pragma once
#include "copilot/agent/CopilotContext.h"
#include "design/ColorScheme.h"

#include <QPersistentModelIndex>
#include <QWidget>
#include <functional>

class QLabel;
class QListView;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace tollvane {

class CopilotComposer;
class CopilotHistoryList;
class CopilotPanelController;
class CopilotTranscriptDelegate;
class CopilotTranscriptModel;

// The copilot panel: a header with the chat's title, its status chip and the panel's buttons; the transcript of
// the current chat (or the empty panel with its suggestions); the composer. As a chat tab it fills its page with
// no window buttons; beside the content it carries open-as-tab, minimize, expand and close. Escape stops a reply
// while the panel shows. Every label showing a title, a status or a note name is plain text. Main thread.
class CopilotPanelView : public QWidget {
    Q_OBJECT
public:
    CopilotPanelView(CopilotPanelController& controller, ColorScheme scheme, bool isCanvasTab,
        std::function<void()> openChatTab = {}, QWidget* parent = nullptr);

    CopilotComposer* composer() const { return m_composer; }
    QListView* transcript() const { return m_transcript; }
    CopilotTranscriptDelegate* transcriptDelegate() const { return m_delegate; }
    // How answers open the notes they link and cite; until set, no note is known.
    void setNoteRouter(CopilotNoteRouter router);
    CopilotTranscriptModel* transcriptModel() const { return m_model; }
    QLabel* title() const { return m_title; }
    QLabel* statusChip() const { return m_status; }
    QLabel* refusalHint() const { return m_refusal; }
    QToolButton* newChatButton() const { return m_newChat; }
    QToolButton* historyButton() const { return m_historyButton; }
    // The earlier chats in place of the transcript; none while hidden.
    CopilotHistoryList* history() const { return m_history; }
    void setShowingHistory(bool shown);
    QWidget* emptyState() const;
    bool isPinnedToBottom() const { return m_pinned; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* chromeButton(const QString& glyph, const QString& label, const QString& objectName);
    QWidget* buildEmptyState();
    void refresh();
    void followBottom(int userRowsBefore);
    void placeRefusal();
    void elideTitle();
    void showNewChatRefusal();

    CopilotPanelController& m_controller;
    ColorScheme m_scheme;
    bool m_isCanvasTab = false;
    QPersistentModelIndex m_selecting; // the row whose text the mouse or the keyboard selects
    bool m_dragging = false;
    bool transcriptSelectionEvent(QObject* watched, QEvent* event);
    void offerPrimarySelection();
    void placeChip();
    bool canStopFromHere() const;
    QLabel* m_title = nullptr;
    QString m_fullTitle;
    std::optional<QString> m_chipText; // the status chip's text, when the state has one
    QLabel* m_status = nullptr;
    QLabel* m_refusal = nullptr;
    QTimer* m_refusalTimer = nullptr;
    QTimer* m_spinner = nullptr;
    QToolButton* m_newChat = nullptr;
    QToolButton* m_historyButton = nullptr;
    CopilotHistoryList* m_history = nullptr;
    bool m_showingHistory = false;
    QToolButton* m_expand = nullptr;
    QStackedWidget* m_content = nullptr;
    QListView* m_transcript = nullptr;
    CopilotTranscriptModel* m_model = nullptr;
    CopilotTranscriptDelegate* m_delegate = nullptr;
    CopilotComposer* m_composer = nullptr;
    QWidget* m_header = nullptr;
    bool m_pinned = true;
    int m_userRows = 0;
    int m_phase = 0;
};

} // namespace tollvane
