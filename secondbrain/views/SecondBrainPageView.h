#pragma once
#include "design/ColorScheme.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "secondbrain/SecondBrainPage.h"
#include "secondbrain/WikiFeedBackfill.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tollvane {

class GraphIndexController;
class GraphSceneView;
class SecondBrainCard;

// The Second Brain page of a main window: set-up until the tree is complete, then the dashboard of counts and
// cards over the window's scanned notes and the process's compile receipts. It redraws when told (`refresh`);
// the compile and the receipts belong to the process, so a run from any window disables every compile-now.
class SecondBrainPageView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<qint64()> generation;
        std::function<VaultDocs()> docs;
        std::function<std::optional<QString>()> vaultRoot;
        std::function<vaultcrypto::VaultLockState()> lockState;
        std::function<void()> reload; // rescans the window's vault model
        std::function<void(const QString& absolutePath)> openNote;
        std::function<void()> openGraphPage;
        std::function<QDateTime()> now;
        GraphIndexController* graphs = nullptr;
        // The window's shared empty-state layout.
        std::function<QWidget*(const QString& title, const QString& message, const QString& action,
            std::function<void()> onAction, QWidget* parent)>
            emptyState;
        // The library's texts of ages, failures and the backfill's running count.
        std::function<QString(const SecondBrainRelativeTime::Age&)> compiledAge;
        std::function<QString(const SecondBrainRelativeTime::Age&)> updatedAge;
        std::function<QString(SecondBrainCompileFailure)> failureReason;
        // The reason in full, for the activity feed and the row's tip; none: the reason.
        std::function<QString(SecondBrainCompileFailure)> failureDetail;
        std::function<QString(qint64 fed, qint64 skipped, qint64 total)> backfillRunningCount;
        // Puts the agent prompt for the vault on the pasteboard; none hides the copy control.
        std::function<void()> copyAgentPrompt;
    };
    SecondBrainPageView(ColorScheme scheme, Inputs inputs, QWidget* parent = nullptr);

    void refresh();
    void setUpSecondBrain();
    void runSecondBrainCompileNow();
    void startWikiFeedBackfillSync(bool resetCursor);
    void toggleFolder(const QString& path);
    void openPage(const QString& relativePath);
    void copyAgentPrompt();
    bool agentPromptCopied() const { return m_agentPromptCopied; }
    static constexpr int agentPromptCopiedMs = 1400;

    const SecondBrainPageMemo& memo() const { return m_memo; }
    bool showsDashboard() const { return m_showsDashboard; }
    SecondBrainDashboardStats::Stats stats();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const SecondBrainPageMemo::Values& pageValues();
    std::optional<QString> root() const;
    bool locked() const;
    QList<WikiFeedBackfillPlan::Note> backfillNotes() const;
    void backfillStep(QList<WikiFeedBackfillPlan::Note> notes, QString vaultRoot, qint64 cursor);

    void buildDashboard();
    void refreshHeader();
    void refreshStats(const SecondBrainDashboardStats::Stats& stats);
    void refreshGraphCard(const SecondBrainDashboardStats::Stats& stats);
    void refreshBackfillCard();
    void refreshPagesCard(const SecondBrainDashboardStats::Stats& stats);
    void refreshPageRows();
    void refreshHealthCard();
    void refreshInboxCard();
    void refreshActivityCard();
    QString failureDetail(SecondBrainCompileFailure failure) const;
    QPushButton* makeCopyAgentPromptButton();
    void refreshCopyAgentPromptButtons();
    QWidget* makeExplainer();

    ColorScheme m_scheme;
    Inputs m_in;
    SecondBrainPageMemo m_memo;
    bool m_showsDashboard = false;

    QStackedLayout* m_faces = nullptr;
    QPointer<QWidget> m_empty;
    QScrollArea* m_dashboard = nullptr;

    QLabel* m_pill = nullptr;
    QLabel* m_pillDot = nullptr;
    QPushButton* m_compileNow = nullptr;
    QList<QLabel*> m_statValues;
    QList<QLabel*> m_statWarns;

    SecondBrainCard* m_graphCard = nullptr;
    QLabel* m_graphEmpty = nullptr;
    QPointer<GraphSceneView> m_graphScene;

    SecondBrainCard* m_backfillCard = nullptr;
    QLabel* m_backfillTitle = nullptr;
    QLabel* m_backfillSubtitle = nullptr;
    QWidget* m_backfillBar = nullptr;
    QPushButton* m_backfillButton = nullptr;
    bool m_backfillRunning = false;
    std::optional<WikiFeedBackfillProgress> m_backfillProgress;

    SecondBrainCard* m_pagesCard = nullptr;
    QLabel* m_pagesCount = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_searchEmpty = nullptr;
    QScrollArea* m_rowsScroll = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_logCaption = nullptr;
    std::optional<QSet<QString>> m_expandedFolders;

    SecondBrainCard* m_healthCard = nullptr;
    SecondBrainCard* m_inboxCard = nullptr;
    SecondBrainCard* m_activityCard = nullptr;

    bool m_agentPromptCopied = false;
    QList<QPointer<QPushButton>> m_copyAgentPromptButtons;
};

} // namespace tollvane
