#pragma once
#include "design/ColorScheme.h"
#include "vault/VaultDoc.h"
#include "window/notechrome/NoteHeaderModel.h"
#include "window/notechrome/NotePropertiesModel.h"
#include "search/BacklinkRows.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QStackedLayout;

namespace tollvane {

class MeetingTranscriptPanel;
class NoteStatusRailRow;

class NotePropertiesRailView;

// Which panel shows, as the page's buttons and Escape switch it. Pure.
struct NoteRightPanelSwitch {
    static NoteRightPanel propertiesButton(NoteRightPanel now)
    {
        return now == NoteRightPanel::properties ? NoteRightPanel::none : NoteRightPanel::properties;
    }
    static NoteRightPanel transcriptButton(NoteRightPanel now)
    {
        return now == NoteRightPanel::transcript ? NoteRightPanel::none : NoteRightPanel::transcript;
    }
    static NoteRightPanel escape(NoteRightPanel) { return NoteRightPanel::none; }
    static constexpr int animationMs = 180; // ease-out
};

// The panel at the trailing side of the note: the properties rail (with the note's status) or a meeting note's
// transcript. Nothing is read from disk here: the raw text is the body the model already loaded for this note.
class NoteRightPanelHost : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        NoteRightPanel panel = NoteRightPanel::none;
        std::optional<VaultDoc> doc;
        QString rawText; // the loaded raw text when it belongs to this note, else empty
        std::optional<QString> folderEmoji;
        QList<BacklinkListModel::Row> backlinks;
        std::optional<NotePropertiesModel::AccountRow> account;
        std::optional<QString> transcriptTail; // the transcript panel exists only while set
        std::optional<QString> transcriptText;
        std::optional<QString> transcriptRaw;
    };
    struct Callbacks {
        std::function<void(const QString& folder)> onOpenFolder;
        std::function<void(const QString& rowID)> onOpenBacklink;
        std::function<void(const std::optional<QString>& status)> onSetStatus;
        std::function<void()> onCloseTranscript;
    };
    explicit NoteRightPanelHost(QWidget* parent = nullptr);
    // `animated`: the panel slides in or out from the trailing edge (0.18 s ease-out), as the properties and
    // transcript buttons and Escape do; closing the transcript panel from the model is not animated.
    void setInputs(Inputs inputs, bool animated = false);
    void setCallbacks(Callbacks callbacks) { m_cb = std::move(callbacks); }
    void setScheme(ColorScheme scheme);
    // The note page's find query: its matches in the transcript are highlighted (case and accents ignored), the
    // first scrolled into view, and the transcript's accessible name says how many there are.
    void setFindQuery(const QString& query);
    int transcriptMatchCount() const { return m_matchCount; }

    // What shows now (none also for `transcript` without a transcript section).
    NoteRightPanel shown() const;
    NotePropertiesRailView* rail() const { return m_rail; }
    NoteStatusRailRow* statusRow() const { return m_statusRow; }
    MeetingTranscriptPanel* transcriptView() const { return m_transcriptPage; }
    QList<NotePropertiesModel::Row> rows() const { return m_rows; }
    // The transcript section's text: the split's, or the tail's own when the split gave none.
    static QString transcriptOf(const std::optional<QString>& transcriptText, const QString& transcriptTail);
    static QList<NotePropertiesModel::Collaborator> collaborators(
        const QString& rawText, const std::optional<NotePropertiesModel::AccountRow>& account);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    void highlightMatches();
    Inputs m_in;
    QString m_findQuery;
    int m_matchCount = 0;
    Callbacks m_cb;
    void makeStatusRow();
    ColorScheme m_scheme = ColorScheme::light;
    QList<NotePropertiesModel::Row> m_rows;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_propertiesPage = nullptr;
    NotePropertiesRailView* m_rail = nullptr;
    NoteStatusRailRow* m_statusRow = nullptr;
    MeetingTranscriptPanel* m_transcriptPage = nullptr;
    bool m_panelOpen = false;
    bool m_applying = false;
    QPointer<QPropertyAnimation> m_slide;
};

} // namespace tollvane
