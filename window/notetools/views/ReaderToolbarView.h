#pragma once
#include "design/ColorScheme.h"
#include "reader/NoteExport.h"
#include "window/mainmodel/ShareNote.h"
#include "window/notetools/ReaderToolbarModel.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QToolButton;

namespace tollvane {

// The note page's toolbar row: transcript, move, copy, copy path, export, share, pop out and delete. It copies
// to the clipboard and shows the 1.4 s "done" looks itself; everything else goes to the callbacks.
class ReaderToolbarView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        ReaderToolbarPlan::Inputs plan;
        QList<std::pair<QString, QString>> moveDestinations; // identity, title
        QString copyText; // the live copy body, as the transcript renderer gives it
        std::optional<QString> copyPathText;
    };
    struct Callbacks {
        std::function<void()> onTranscript;
        std::function<void(const QString& folder)> onMove;
        std::function<void()> onNewFolder; // the "New folder…" sheet
        std::function<void(NoteExport::Format)> onExport;
        std::function<void(ShareNote::Format)> onShare;
        std::function<void()> onPopOut;
        std::function<void()> onDelete; // after the confirmation (or with it suppressed)
    };
    struct DeleteAnswer {
        bool deleteChosen = false;
        bool dontAskAgain = false;
    };
    using AskDelete = std::function<DeleteAnswer()>;

    explicit ReaderToolbarView(QWidget* parent = nullptr);
    ~ReaderToolbarView() override;
    void setInputs(Inputs inputs);
    void setCallbacks(Callbacks callbacks) { m_cb = std::move(callbacks); }
    void setScheme(ColorScheme scheme);
    // The confirmation; the default is a modal message box with a "Don't ask again" box.
    void setAskDelete(AskDelete ask) { m_askDelete = std::move(ask); }
    // How many notes link to the selected note, read when the confirmation opens.
    void setLinkingNotes(std::function<int()> count) { m_linkingNotes = std::move(count); }
    int linkingNotes() const { return m_linkingNotes ? m_linkingNotes() : 0; }
    // The selection moved on: no "done" look stays.
    void clearFeedback();

    void confirmAndDelete();
    void flashFeedback(ReaderToolbarFeedback kind);
    std::optional<ReaderToolbarFeedback> feedback() const { return m_feedback.current(); }
    bool deleteInFlight() const { return m_deleteInFlight; }
    QToolButton* button(ReaderToolbarPlan::Control control) const;
    QList<ReaderToolbarPlan::Control> controls() const;

private:
    void rebuild();
    DeleteAnswer askWithMessageBox();

    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // first: the feedback's timers hold it
    Inputs m_in;
    Callbacks m_cb;
    AskDelete m_askDelete;
    std::function<int()> m_linkingNotes;
    ToolbarFeedbackState m_feedback;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_deleteInFlight = false;
    QList<std::pair<QString, QString>> m_builtDestinations;
    std::optional<ColorScheme> m_builtScheme;
    QHBoxLayout* m_row = nullptr;
    QList<std::pair<ReaderToolbarPlan::Control, QToolButton*>> m_buttons;
};

} // namespace tollvane
