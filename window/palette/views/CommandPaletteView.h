#pragma once
#include "design/ColorScheme.h"
#include "window/palette/PaletteCommands.h"
#include "window/palette/PaletteIndex.h"
#include "window/palette/PaletteRanking.h"
#include "window/palette/PaletteRow.h"
#include "window/palette/PaletteSelection.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QScrollArea;
class QHBoxLayout;
class QTimer;

namespace tollvane {

class PaletteResultsWidget;

// The action items and folders a palette searches, when they are made for it.
struct PaletteLists {
    QList<SourcedTask> tasks;
    QList<PaletteFolder> folders;
};

// The modal quick-open palette: a dimmed backdrop over its parent with a panel near the top holding the query
// field, the scope tabs, the ranked sections and the key hints. It owns no vault data; every choice is a callback.
//
// Each query or scope change ranks at once without note bodies; a non-empty query then starts a deep pass on the
// global thread pool that waits 100 ms, loads the bodies into the shared index and ranks again. Every recompute
// cancels the previous pass and advances the generation, and a deep result is applied on the main thread only
// while its generation is current, so a stale result is never shown. Main thread, but for the deep pass.
//
// Given `makeLists`, the palette shows at once with the notes alone and the field taking keys, while the action
// items, the folders and the index over them are made on its own threads; they fill in when ready.
//
// Over a large vault a shallow pass takes tens of milliseconds, and keys that come together (typed while the window
// was busy, or fast) would each pay one: there the query is ranked on the next turn, once for the whole burst. A key
// that acts on the rows ranks a waiting query first.
class CommandPaletteView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        VaultDocs notes;
        QList<SourcedTask> tasks;
        QList<PaletteFolder> folders;
        bool askEnabled = false;
        QSet<QString> pinnedNotePaths;
        QHash<QString, QString> folderIcons;
        PaletteIntent intent = PaletteIntent::open;
        QSet<QString> pinnedFolderPaths;
        std::function<void(const PaletteTarget&)> onTogglePin;
        PaletteActions actions;
        std::function<void(const PaletteTarget&, bool newTab)> onOpen;
        std::function<void()> onClose;
        std::function<void()> onSearchTips;
        // When given, replaces `tasks` and `folders`: called off the main thread once the palette shows.
        std::function<PaletteLists()> makeLists;
    };

    explicit CommandPaletteView(Inputs inputs, QWidget* parent = nullptr);
    ~CommandPaletteView() override;

    void setScheme(ColorScheme scheme);
    // New notes from the host. Each call is a new list for the index, wherever its storage lies.
    void setNotes(const VaultDocs& notes);

    void recompute();
    void changeScope(PaletteScope scope);
    void activate(const PaletteRow& row, bool newTab);
    void apply(PaletteKey key);

    const QList<PaletteSection>& sections() const { return m_sections; }
    std::optional<int> selected() const { return m_selected; }
    PaletteScope scope() const { return m_scope; }
    QList<PaletteScope> scopeList() const;
    quint64 searchGeneration() const { return m_searchGeneration; }
    bool hasSearchTask() const { return bool(m_searchCancel); }
    // Notes from which a changed query waits for the next turn to be ranked.
    static constexpr qsizetype kRankLaterNotes = 20000;
    // A changed query waits to be ranked.
    bool rankPending() const { return m_rankPending; }
    // True from the show until the lists of `makeLists` have come.
    bool listsPending() const { return m_listsPending; }
    // The index the next pass ranks through: none, or the notes' alone while the lists are being made.
    const PaletteIndex* index() const { return m_index.get(); }
    QLineEdit* queryField() const { return m_field; }
    QWidget* panel() const { return m_panel; }
    std::optional<QString> hovered() const { return m_hovered; }
    // The results area's natural height, from the row counts.
    double resultsHeight() const;
    static double maxResults(double windowHeight);
    static double panelWidth(double windowWidth);

    // A row's title as the runs it is drawn in: before the highlight, the highlight (emphasised), after it; cut with
    // "…" where the whole would be wider than `width`, the runs past the cut dropped.
    struct TitleRun {
        QString text;
        bool emphasis = false;
        bool operator==(const TitleRun&) const = default;
    };
    static QList<TitleRun> fitTitle(const PaletteRow& row, double width, const QFont& regular, const QFont& bold);

signals:
    // A deep result was applied (for tests and for the window's own bookkeeping).
    void deepResultApplied(quint64 generation);
    // The lists of `makeLists` came and the results were ranked again over them.
    void listsArrived();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PaletteResultsWidget;
    PaletteRanking::Input rankingInput() const;
    std::shared_ptr<PaletteIndex> currentIndex();
    void applyDeep(quint64 generation, const QList<PaletteSection>& result);
    void cancelSearch();
    void startLists();
    void applyLists(PaletteLists lists, std::shared_ptr<PaletteIndex> index, quint64 notesGeneration);
    void setSections(QList<PaletteSection> sections);
    void setSelected(std::optional<int> selected);
    void rebuildTabs();
    void rebuildFooter();
    void layoutPanel();
    bool isPinned(const PaletteRow& row) const;

    Inputs m_in;
    ColorScheme m_scheme = ColorScheme::light;
    quint64 m_notesGeneration = 1;
    bool m_listsPending = false;
    bool m_rankPending = false;
    QTimer* m_rankLater = nullptr;
    bool m_listsStarted = false;
    // View state.
    PaletteScope m_scope = PaletteScope::all;
    QList<PaletteSection> m_sections;
    QDateTime m_openedAt;
    quint64 m_searchGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_searchCancel; // the running deep pass, none when there is none
    std::shared_ptr<PaletteIndex> m_index;
    std::optional<int> m_selected;
    std::optional<QString> m_hovered;

    QWidget* m_panel = nullptr;
    QLineEdit* m_field = nullptr;
    QWidget* m_tabRow = nullptr;
    QHBoxLayout* m_tabLayout = nullptr;
    QWidget* m_footer = nullptr;
    QScrollArea* m_scroll = nullptr;
    PaletteResultsWidget* m_results = nullptr;
    QList<QWidget*> m_dividers;
};

} // namespace tollvane
