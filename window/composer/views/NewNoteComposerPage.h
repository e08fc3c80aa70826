#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/FolderBrowserTree.h"
#include "window/composer/NewNoteFolders.h"

#include <QFrame>
#include <QPointer>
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
class FolderSavePicker;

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
    // The destination popover and the folder picker inside it, while it is open.
    QFrame* folderPopover() const { return m_popover; }
    FolderSavePicker* folderPicker() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void useVaultLinkRule();
    void takeVaultDocs();
    bool m_docsStale = false; // the notes changed while the page was hidden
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
    QPointer<QFrame> m_popover;
    QPointer<QWidget> m_picker; // a FolderSavePicker
};

} // namespace tollvane
