#pragma once
#include "design/ColorScheme.h"
#include "meetings/attribution/MeetingTranscriptSplit.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class QToolButton;

namespace tollvane {

class MeetingTranscriptTurnModel;

// What the transcript panel decides without drawing: its turns, subtitle, match position and width. Pure.
struct MeetingTranscriptPanelPlan {
    // Turns as the note stores them: "Me: ", "Them: " and "Speaker N: " each open a turn of that speaker; any other
    // line continues the turn before it; a blank line ends it.
    static QList<MeetingTranscriptSplit::Turn> turns(const QString& transcript);
    // "12 turns, 340 words": words cut at spaces and line feeds only.
    static QString subtitle(const QList<MeetingTranscriptSplit::Turn>& turns, const QString& transcript);
    // "3 of 12": the 1-based position (1 without a current match) and the count.
    static QString matchCountLabel(std::optional<int> current, int count);
    // The next current match, wrapping; none without matches.
    static std::optional<int> step(std::optional<int> current, int count, int by);
    static constexpr int defaultWidth = 380, minWidth = 300, maxWidth = 560;
    // The width after dragging the leading edge by `translation` (positive: to the right).
    static int resized(int width, double translation);
};

// The side panel of a saved meeting note: its transcript as speaker turns, a search that waits for a pause in
// typing with wrap-around stepping, copy, the raw transcript folded away, and a leading edge that drags wider or
// narrower. It never changes the note.
class MeetingTranscriptPanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString transcript;
        std::optional<QString> rawTranscript;
    };
    explicit MeetingTranscriptPanel(QWidget* parent = nullptr);
    // A new transcript starts the panel afresh (width, search, raw section), as each opening does.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_in; }
    void setScheme(ColorScheme scheme);
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    // The note page's own find: highlighted alike (case and accents ignored), counted in `externalMatchCount`.
    void setExternalQuery(const QString& query);
    int externalMatchCount() const { return m_externalCount; }

    const QList<MeetingTranscriptSplit::Turn>& turns() const { return m_turns; }
    const QList<MeetingTranscriptSplit::Match>& matches() const { return m_matches; }
    std::optional<int> currentMatch() const { return m_current; }
    QString appliedQuery() const { return m_query; }
    QString subtitleText() const;
    QString matchCountText() const;
    int panelWidth() const { return m_width; }
    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    // The debounced search, as typing schedules it (tests and the field).
    void scheduleSearch(const QString& text);
    void stepMatch(int by);
    void copyTranscript();
    static constexpr int debounceMs = 200;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applySearch();
    void refreshHighlights(bool fresh);
    void restyle();
    void applyWidth();
    void showCurrent();
    Inputs m_in;
    std::function<void()> m_onClose;
    ColorScheme m_scheme = ColorScheme::light;
    QList<MeetingTranscriptSplit::Turn> m_turns;
    QList<MeetingTranscriptSplit::Match> m_matches;
    std::optional<int> m_current;
    QString m_query;
    QString m_pending;
    QString m_externalQuery;
    int m_externalCount = 0;
    int m_width = MeetingTranscriptPanelPlan::defaultWidth;
    QWidget* m_strip = nullptr;
    double m_dragStartX = 0;
    int m_dragStartWidth = 0;
    bool m_dragging = false;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_close = nullptr;
    QWidget* m_searchBox = nullptr;
    QLabel* m_glass = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_prev = nullptr;
    QToolButton* m_next = nullptr;
    QPushButton* m_copy = nullptr;
    QListView* m_list = nullptr;
    MeetingTranscriptTurnModel* m_model = nullptr;
    QToolButton* m_rawToggle = nullptr;
    QLabel* m_raw = nullptr;
    QTimer* m_debounce = nullptr;
};

} // namespace tollvane
