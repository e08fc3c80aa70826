#pragma once
#include "design/ColorScheme.h"
#include "vault/notes/NoteEditWrite.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tollvane {

class MarkdownTextView;
class SidebarStateStore;

class VaultBrowserModel;

// One note in a window of its own, with its own vault model. It edits its target only, saves against the body it
// was seeded from (so a change made outside is never overwritten), and never closes over a refused save.
class NotePopOutWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 620;

    NotePopOutWindow(const QString& vaultRelativePath, ColorScheme scheme, QWidget* parent = nullptr);
    ~NotePopOutWindow() override;

    // Opens the window of a path, or raises the one already open.
    static NotePopOutWindow* open(const QString& vaultRelativePath, ColorScheme scheme);
    static NotePopOutWindow* find(const QString& vaultRelativePath);

    const QString& vaultRelativePath() const { return m_path; }
    VaultBrowserModel& model() const { return *m_lib; }
    // The note page's Markdown editor, over the draft.
    MarkdownTextView* editor() const { return m_editor; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* refusalLabel() const { return m_refusal; }
    QLabel* missingLabel() const { return m_missing; }
    bool isSeeded() const { return m_seeded; }
    bool draftIsDirty() const;
    std::optional<NoteSaveResultPolicy::Refusal> saveRefusal() const { return m_saveRefusal; }
    // The note this window edits, when the model's selection is it.
    std::optional<QString> targetPath() const;

    void save(std::function<void(NoteSaveResultPolicy::Presentation)> then = {});

protected:
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void openTargetNote();
    void resolveSelectionIfNeeded();
    void seedDraftIfNeeded();
    void refresh();
    bool selectionIsTarget() const;

    QString m_path;
    ColorScheme m_scheme;
    // Over the standard defaults as they are when the window is made; every store sees the others' writes.
    std::unique_ptr<SidebarStateStore> m_sidebarStore;
    std::unique_ptr<VaultBrowserModel> m_lib;
    std::optional<QString> m_target; // the note's file
    QString m_draftOrigin;
    bool m_seeded = false;
    QString m_lastSeenBody; // what the file held when the draft was seeded or last saved
    std::optional<NoteSaveResultPolicy::Refusal> m_saveRefusal;
    bool m_opened = false;
    bool m_closing = false;
    bool m_closeRefused = false;
    bool m_closeSaving = false;
    bool m_registered = false;
    QLabel* m_title = nullptr;
    QLabel* m_refusal = nullptr;
    QPushButton* m_save = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_missing = nullptr;
    MarkdownTextView* m_editor = nullptr;
};

} // namespace tollvane
