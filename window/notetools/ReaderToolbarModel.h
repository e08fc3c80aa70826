#pragma once
#include "vault/VaultDoc.h"
#include <QString>
#include <QList>
#include <functional>
#include <optional>

namespace tollvane {

// Which toolbar control shows its "done" look.
enum class ReaderToolbarFeedback { copy, move, path };

// The short "done" look after copy, copy path and move. Each flash takes a new token and its timer clears only
// its own flash, so an earlier timer never cuts a later feedback short.
class ToolbarFeedbackState {
public:
    static constexpr int durationMs = 1400;
    using Schedule = std::function<void(int delayMs, std::function<void()> work)>;

    explicit ToolbarFeedbackState(Schedule schedule) : m_schedule(std::move(schedule)) {}
    void flash(ReaderToolbarFeedback kind, std::function<void()> changed = {});
    // The selection moved on: no look, and no pending timer acts any more.
    void clear();
    std::optional<ReaderToolbarFeedback> current() const { return m_current; }

private:
    Schedule m_schedule;
    std::optional<ReaderToolbarFeedback> m_current;
    quint64 m_token = 0;
};

// The row of the reader toolbar, in order, with the symbols and texts of each control. Pure.
struct ReaderToolbarPlan {
    enum class Control { transcript, move, copy, copyPath, exportMenu, shareMenu, popOut, remove };
    struct Inputs {
        bool hasTranscript = false;
        bool hasMoveMenu = false;
        bool hasSelection = false;
        bool insideVault = false; // the selected note's file lies inside the vault
        bool isMeetingNote = false;
        std::optional<ReaderToolbarFeedback> feedback;
    };
    struct Item {
        Control control = Control::copy;
        QString symbol; // shown now
        QString restingSymbol;
        QString tooltip;
        QString accessibleName;
        bool operator==(const Item&) const = default;
    };
    static QList<Item> row(const Inputs& in);
    // How many other notes hold a link that resolves to the note at `path`, by the editor's and the graph's rule.
    static int linkingNoteCount(const VaultDocs& docs, const QString& path);
    // The inputs for the selected note: inside the vault by its file, a meeting note when its folder lies within
    // "meetings".
    static Inputs forNote(const std::optional<QString>& notePath, const QString& folder, bool hasTranscript,
        bool hasMoveMenu, const std::optional<QString>& vaultRoot);

    // The Copy path text: the note's absolute path with the home folder as "~"; none outside the vault.
    static std::optional<QString> copyPathText(
        const QString& notePath, const std::optional<QString>& vaultRoot, const QString& home);
    // "suppressDeleteConfirm" after the confirmation: set by the checkbox only when Delete was chosen, never cleared.
    static bool suppressAfterConfirm(bool stored, bool checkboxOn, bool deleteChosen);
};

struct ReaderToolbarCopy {
    static QString deleteTitle();
    // With the number of other notes whose links lead to the note (their links stop leading anywhere).
    static QString deleteMessage(int linkingNotes = 0);
    static QString deleteButton();
    static QString cancelButton();
    static QString dontAskAgain();
    static QString exportMarkdown();
    static QString exportPdf();
    static QString newFolderItem();
};

} // namespace tollvane
