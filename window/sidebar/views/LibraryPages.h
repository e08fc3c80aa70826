#pragma once
#include "design/ColorScheme.h"
#include "vault/browser/VaultBrowserModel.h"
#include "design/FlowLayout.h"
#include "window/sidebar/PhoneNotes.h"
#include "window/sidebar/TagBrowser.h"
#include "window/sidebar/TagBrowserModel.h"
#include "window/nav/WindowNav.h"

#include <QLayout>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QListView;
class QVBoxLayout;

namespace tollvane {

// Chips laid out with the flow rule.
class FlowLayoutWidget : public QLayout {
public:
    explicit FlowLayoutWidget(QWidget* parent = nullptr, FlowLayout rule = {});
    ~FlowLayoutWidget() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSizeF> sizes() const;
    FlowLayout m_rule;
    QList<QLayoutItem*> m_items;
};

// The block a page shows when it has nothing to list: picture, title, message and, when both an action title and
// an action are given, a call-to-action button.
class PageEmptyState : public QWidget {
    Q_OBJECT
public:
    PageEmptyState(ColorScheme scheme, const QString& title, const QString& message,
        const std::optional<QString>& actionTitle = std::nullopt, std::function<void()> action = {},
        QWidget* parent = nullptr);
    QPushButton* actionButton() const { return m_button; }
    QString title() const;
    QString message() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_button = nullptr;
};

// One note of the tag browser's results, painted as a card: title, match context, folder pill and date, up to
// three tags and the "+N" of the rest.
class TagCardDelegate : public QStyledItemDelegate {
public:
    explicit TagCardDelegate(ColorScheme scheme, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static constexpr int gap = 10; // between cards

private:
    ColorScheme m_scheme;
};

// The tag browser page: the browsed tags (each removes itself when clicked), up to twelve other tags of the
// matching notes to narrow by, and the notes as cards of one list view. Its results are worked out only while it
// is shown.
class TagBrowserPage : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        // Opens the note in the window's tabs and selects it; the page then leaves for All notes.
        std::function<void(const QString& path)> openNote;
    };
    TagBrowserPage(
        VaultBrowserModel& model, WindowNav& nav, ColorScheme scheme, Callbacks callbacks, QWidget* parent = nullptr);

    TagBrowserModel& results() { return m_results; }
    QListView* list() const { return m_list; }

    struct Chip {
        QString tag;
        bool active = false;
        QColor fill;
        QColor ink;
        QPushButton* button = nullptr;
    };
    QList<Chip> chips() const { return m_chips; }
    QString countText() const; // empty when no count shows
    PageEmptyState* emptyState() const; // null unless shown
    void toggleTag(const QString& tag, bool active);
    void openNote(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    VaultBrowserModel& m_model;
    WindowNav& m_nav;
    ColorScheme m_scheme;
    Callbacks m_callbacks;
    TagBrowserModel m_results;
    QLabel* m_count = nullptr;
    QWidget* m_chipBox = nullptr;
    FlowLayoutWidget* m_flow = nullptr;
    QListView* m_list = nullptr;
    QList<Chip> m_chips;
    PageEmptyState* m_empty = nullptr;
};

// The phone-notes page: the phone import's state (pill, count, a sentence, "Sync now"), one line of explanation and
// the phone notes newest first, or an empty state; a full-page invitation while the phone never connected and no
// phone note exists. Drawn as it shows, and again whenever the model or the ingest state changes while it shows.
class PhoneNotesPage : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString& path)> openNote; // tabs and selection; the page then leaves for All notes
        std::function<void()> syncNow; // none: the button is disabled and says why
        // After "account" was written under "settingsSelectedSection": opens the settings in the window.
        std::function<void()> openAccountSettings;
        PhoneNotesList::ParseCreated parseCreated = PhoneNotesList::parseISO;
        std::function<PhoneNotesPresentation::Row(const VaultDoc&)> row; // none: PhoneNotesList::plainRow
    };
    PhoneNotesPage(
        VaultBrowserModel& model, WindowNav& nav, ColorScheme scheme, Callbacks callbacks, QWidget* parent = nullptr);

    void setIngest(const IngestHealthState& health, const QSet<QString>& ledgerVaultPaths);
    // What the sync button does: the ingest service's rescan and sweep; none leaves the button disabled.
    void setSyncNow(std::function<void()> syncNow);
    void rebuild();

    PhoneNotesPresentation::Badge badge() const { return m_badge; }
    PhoneNotesPresentation::HeaderStats stats() const { return m_stats; }
    QList<QPushButton*> rows() const { return m_rows; }
    PageEmptyState* emptyState() const { return m_empty; }
    bool fullPage() const { return m_fullPage; }
    QAbstractButton* syncButton() const { return m_sync; }
    // The sync button's tooltip while no ingest service can sync.
    static QString syncUnavailableReason();
    void openNote(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildWhenShown();

    VaultBrowserModel& m_model;
    WindowNav& m_nav;
    ColorScheme m_scheme;
    Callbacks m_callbacks;
    bool m_stale = false;
    IngestHealthState m_health;
    QSet<QString> m_ledger;
    PhoneNotesPresentation::Badge m_badge;
    PhoneNotesPresentation::HeaderStats m_stats;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    QList<QPushButton*> m_rows;
    PageEmptyState* m_empty = nullptr;
    QAbstractButton* m_sync = nullptr;
    bool m_fullPage = false;
};

// The message lines of the new-note save banner: each line as given, 12-point semibold in the brand coral.
class SaveBannerLines : public QWidget {
    Q_OBJECT
public:
    explicit SaveBannerLines(const QStringList& lines, QWidget* parent = nullptr);
    QList<QLabel*> labels() const { return m_labels; }

private:
    QList<QLabel*> m_labels;
};

} // namespace tollvane
