#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/FolderBrowserTree.h"
#include "window/composer/NewNoteFolders.h"

#include <QFrame>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace tollvane {

class MarkdownTextView;
class NewNoteComposerSession;
class TagTokenField;
class VaultBrowserModel;

// The destination popover: the automatic choice, the folder tree, and a field that creates a folder under the
// highlighted one (top level from the automatic row).
class NewNoteFolderPopover : public QFrame {
    Q_OBJECT
public:
    NewNoteFolderPopover(const QList<FolderBrowserTree::Node>& nodes, const NewNoteDestination& selection,
        ColorScheme scheme, QWidget* parent = nullptr);

    std::function<void(const NewNoteDestination&)> onSelect;
    // The refusal to show, or none when the folder was made.
    std::function<std::optional<QString>(const std::optional<QString>& parent, const QString& name)> onCreate;
    std::function<void()> onClosed;

    QListWidget* list() const { return m_list; }
    QLineEdit* createField() const { return m_create; }
    QLabel* errorLabel() const { return m_error; }
    void create();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QList<FolderBrowserTree::Node> m_nodes;
    QListWidget* m_list = nullptr;
    QLineEdit* m_create = nullptr;
    QLabel* m_error = nullptr;
};

// The composer page: the top bar ("Filing…", Cancel, Save note), the badge and "New note", the title, the
// destination and tags, the save banner with Retry, and the Markdown editor with its placeholder. It shows the
// session and reports every edit to it; the host closes or replaces it through the session's hooks.
class NewNoteComposerPage : public QWidget {
    Q_OBJECT
public:
    NewNoteComposerPage(NewNoteComposerSession& session, VaultBrowserModel& lib, ColorScheme scheme,
        QWidget* parent = nullptr);
    ~NewNoteComposerPage() override;

    // A wikilink clicked in the body: the host selects that note and shows All notes; the composer stays.
    std::function<void(const QString& path)> onOpenWikilink;
    // Files dropped onto the body (the host's attachment drop); true when taken.
    std::function<bool(const QList<QUrl>& urls, int location)> onFileDrop;

    // Pulls the session's values in (after an opening or a save step).
    void refresh();
    void openFolderPicker();

    QLineEdit* titleField() const { return m_title; }
    MarkdownTextView* editor() const { return m_editor; }
    QLabel* placeholder() const { return m_placeholder; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* destinationButton() const { return m_destination; }
    TagTokenField* tagField() const { return m_tags; }
    QWidget* filingIndicator() const { return m_filing; }
    QWidget* banner() const { return m_banner; }
    QPushButton* retryButton() const { return m_retry; }
    QStringList bannerLines() const;
    NewNoteFolderPopover* folderPopover() const { return m_popover; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void rebuildBannerLines();

    NewNoteComposerSession& m_session;
    VaultBrowserModel& m_lib;
    ColorScheme m_scheme;
    NewNoteFolders m_folders;
    bool m_applying = false;

    QWidget* m_filing = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    QLineEdit* m_title = nullptr;
    QPushButton* m_destination = nullptr;
    TagTokenField* m_tags = nullptr;
    QWidget* m_banner = nullptr;
    QVBoxLayout* m_bannerLines = nullptr;
    QPushButton* m_retry = nullptr;
    MarkdownTextView* m_editor = nullptr;
    QLabel* m_placeholder = nullptr;
    NewNoteFolderPopover* m_popover = nullptr;
};

} // namespace tollvane
