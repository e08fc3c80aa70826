#include "window/notetools/views/NoteRightPanelHost.h"
#include "vault/folders/NoteStatusRailRow.h"
#include "vault/folders/NoteStatusStore.h"
#include "design/Brand.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "meetings/attribution/MeetingTranscriptSplit.h"
#include "meetings/attribution/TranscriptBlocks.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/companion/CompanionTranscriptSearch.h"
#include "meetings/companion/TextFold.h"
#include "vault/VaultFrontmatter.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/views/NoteChromeViews.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTimeZone>
#include <QVBoxLayout>

namespace tollvane {

namespace {

// The transcript asks for 380 and gives way down to 300 when the note column beside it would drop below its
// narrowest.
class TranscriptPage : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr int preferredWidth = 380;
    static constexpr int narrowestWidth = 300;
    QSize sizeHint() const override { return {preferredWidth, QWidget::sizeHint().height()}; }
};

} // namespace

NoteRightPanelHost::NoteRightPanelHost(QWidget* parent)
    : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_empty = new QWidget(this);
    m_stack->addWidget(m_empty);

    m_propertiesPage = new QWidget(this);
    auto* pv = new QVBoxLayout(m_propertiesPage);
    pv->setContentsMargins(0, 0, 0, 0);
    m_rail = new NotePropertiesRailView(m_propertiesPage);
    // The note's status is a row of the rail, after its folder, within the rail's width.
    makeStatusRow();
    pv->addWidget(m_rail, 1);
    m_stack->addWidget(m_propertiesPage);

    m_transcriptPage = new TranscriptPage(this);
    auto* tv = new QVBoxLayout(m_transcriptPage);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(LibraryCopy::text("library.reader.transcript", "Transcript"), m_transcriptPage), 1);
    auto* close = new QPushButton(QStringLiteral("✕"), m_transcriptPage);
    close->setObjectName(QStringLiteral("closeTranscript"));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    head->addWidget(close);
    tv->addLayout(head);
    m_transcript = new QPlainTextEdit(m_transcriptPage);
    m_transcript->setReadOnly(true);
    m_transcript->setObjectName(QStringLiteral("noteTranscript"));
    tv->addWidget(m_transcript, 1);
    m_stack->addWidget(m_transcriptPage);
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_cb.onCloseTranscript)
            m_cb.onCloseTranscript();
    });
    rebuild();
}

void NoteRightPanelHost::setInputs(Inputs inputs, bool animated)
{
    const bool wasShown = shown() != NoteRightPanel::none;
    m_in = std::move(inputs);
    if (m_slide)
        m_slide->stop();
    setMaximumWidth(QWIDGETSIZE_MAX);
    const bool nowShown = shown() != NoteRightPanel::none;
    if (!animated || wasShown == nowShown) {
        rebuild();
        return;
    }
    const int width = std::max(sizeHint().width(), nowShown && m_in.panel == NoteRightPanel::transcript ? 380 : 260);
    if (nowShown)
        rebuild();
    m_slide = new QPropertyAnimation(this, "maximumWidth", this);
    m_slide->setDuration(NoteRightPanelSwitch::animationMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    m_slide->setStartValue(nowShown ? 0 : width);
    m_slide->setEndValue(nowShown ? width : 0);
    connect(m_slide, &QPropertyAnimation::finished, this, [this, nowShown] {
        setMaximumWidth(QWIDGETSIZE_MAX);
        if (!nowShown)
            rebuild();
    });
    m_slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// The status row: the note's status with its colour dot as a menu of the vault's statuses, the note's own text,
// and "Create status…". It takes its colours when it is made, so a new scheme makes it anew.
void NoteRightPanelHost::makeStatusRow()
{
    const std::optional<QString> current = m_statusRow ? m_statusRow->current() : std::nullopt;
    const bool enabled = !m_statusRow || m_statusRow->isEnabled();
    auto* row = new NoteStatusRailRow(
        current,
        [this](const std::optional<QString>& name) {
            if (!m_applying && m_cb.onSetStatus)
                m_cb.onSetStatus(name);
        },
        NoteStatusStore::shared(), m_scheme, m_rail);
    row->setObjectName(QStringLiteral("noteStatus"));
    row->setEnabled(enabled);
    m_rail->setStatusControl(row);
    if (m_statusRow)
        m_statusRow->deleteLater();
    m_statusRow = row;
}

void NoteRightPanelHost::setScheme(ColorScheme scheme)
{
    const bool changed = scheme != m_scheme;
    m_scheme = scheme;
    if (changed)
        makeStatusRow();
    m_rail->setScheme(scheme);
    const Pal pal(scheme);
    update(); // the leading hairline
    // The transcript reads in the page's colours, light or dark.
    m_transcriptPage->setStyleSheet(
        QStringLiteral("QLabel{color:%1} QPlainTextEdit{background:%2;color:%1;border:1px solid %3}")
            .arg(pal.ink.name(), pal.canvas.name(), pal.hairline.name()));
}

void NoteRightPanelHost::paintEvent(QPaintEvent*)
{
    // Painted, not a style sheet: a sheet on the host would style the rail's buttons and status menu in the
    // toolkit's light colours whatever their palette says.
    QPainter(this).fillRect(QRect(0, 0, 1, height()), QuietPal(m_scheme).hairline);
}

NoteRightPanel NoteRightPanelHost::shown() const
{
    if (!m_in.doc)
        return NoteRightPanel::none;
    if (m_in.panel == NoteRightPanel::transcript && !m_in.transcriptTail)
        return NoteRightPanel::none;
    return m_in.panel;
}

void NoteRightPanelHost::setFindQuery(const QString& query)
{
    if (m_findQuery == query)
        return;
    m_findQuery = query;
    if (shown() == NoteRightPanel::transcript)
        highlightMatches();
}

void NoteRightPanelHost::highlightMatches()
{
    const QString query = m_findQuery.trimmed();
    const QList<TextFold::Range> ranges
        = query.isEmpty() ? QList<TextFold::Range>() : TextFold(m_transcript->toPlainText()).find(query);
    QList<QTextEdit::ExtraSelection> marks;
    for (const TextFold::Range& r : ranges) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(m_transcript->document());
        mark.cursor.setPosition(int(r.start));
        mark.cursor.setPosition(int(r.start + r.length), QTextCursor::KeepAnchor);
        QColor fill = Brand::yellow();
        if (!marks.isEmpty())
            fill.setAlphaF(0.35); // the first is the one scrolled to, as the reader marks its current match
        mark.format.setBackground(fill);
        mark.format.setForeground(Brand::ink());
        marks.append(mark);
    }
    m_transcript->setExtraSelections(marks);
    m_matchCount = int(ranges.size());
    if (!ranges.isEmpty()) {
        QTextCursor at(m_transcript->document());
        at.setPosition(int(ranges.first().start));
        m_transcript->setTextCursor(at);
        m_transcript->ensureCursorVisible();
    }
    const QString title = LibraryCopy::text("library.reader.transcript", "Transcript");
    const std::optional<QString> summary = CompanionTranscriptSearch::matchSummary(m_matchCount, query);
    m_transcript->setAccessibleName(summary ? title + QStringLiteral(", ") + *summary : title);
}

QString NoteRightPanelHost::transcriptPanelText(
    const std::optional<QString>& transcriptText, const QString& transcriptTail)
{
    // The tail opens with the line ends before "## Transcript": split on its own it is all transcript.
    const QString transcript
        = transcriptText.value_or(MeetingTranscriptSplit::split(transcriptTail).transcript.value_or(QString()));
    // Speaker paragraphs as the copy gives them, numbered speakers kept apart; a transcript without turns as is.
    const QList<TranscriptTurn> turns = TranscriptTurns::parse(transcript);
    if (turns.isEmpty())
        return transcript;
    return TranscriptBlocks::copyText(TranscriptBlocks::group(turns, TranscriptBlocks::maxBlockLength, true));
}

QList<NotePropertiesModel::Collaborator> NoteRightPanelHost::collaborators(
    const QString& rawText, const std::optional<NotePropertiesModel::AccountRow>& account)
{
    const NotePropertiesModel::Stamps stamps = NotePropertiesModel::stamps(rawText);
    return NotePropertiesModel::collaborators(stamps.createdBy, stamps.editedBy, account);
}

void NoteRightPanelHost::rebuild()
{
    const NoteRightPanel now = shown();
    setVisible(now != NoteRightPanel::none);
    // The host is as wide as the panel it shows: a hidden page's size would widen the 260-wide rail to the
    // transcript's width, and the note column would give up that width for nothing.
    m_transcriptPage->setMinimumWidth(now == NoteRightPanel::transcript ? TranscriptPage::narrowestWidth : 0);
    for (QWidget* page : {m_empty, m_propertiesPage, m_transcriptPage}) {
        const bool current = page
            == (now == NoteRightPanel::transcript       ? m_transcriptPage
                    : now == NoteRightPanel::properties ? m_propertiesPage
                                                        : m_empty);
        page->setSizePolicy(current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
            current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    if (now == NoteRightPanel::transcript) {
        const QString text = transcriptPanelText(m_in.transcriptText, *m_in.transcriptTail);
        if (m_transcript->toPlainText() != text)
            m_transcript->setPlainText(text);
        highlightMatches();
        m_stack->setCurrentWidget(m_transcriptPage);
        return;
    }
    if (now != NoteRightPanel::properties) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const VaultDoc& doc = *m_in.doc;
    const NotePropertiesModel::Stamps stamps = NotePropertiesModel::stamps(m_in.rawText);
    m_rows = NotePropertiesModel::rows(
        doc.folder, doc.tags, doc.created, stamps.source, QTimeZone::systemTimeZone(), m_in.folderEmoji);
    NotePropertiesRailView::Inputs rail;
    rail.rows = m_rows;
    for (const BacklinkListModel::Row& r : m_in.backlinks)
        rail.backlinks.append({r.id, r.title});
    rail.collaborators = collaborators(m_in.rawText, m_in.account);
    rail.onOpenFolder = [this](const QString& f) {
        if (m_cb.onOpenFolder)
            m_cb.onOpenFolder(f);
    };
    rail.onOpenBacklink = [this](const QString& id) {
        if (m_cb.onOpenBacklink)
            m_cb.onOpenBacklink(id);
    };
    m_rail->setInputs(rail);
    // The status is read from the loaded raw text only: a note whose body is not loaded shows none.
    const std::optional<QString> status
        = m_in.rawText.isEmpty() ? std::nullopt : VaultLibrary::frontmatterStatus(m_in.rawText);
    m_applying = true;
    m_statusRow->setCurrent(status);
    m_statusRow->setEnabled(!m_in.rawText.isEmpty());
    m_applying = false;
    m_stack->setCurrentWidget(m_propertiesPage);
}

} // namespace tollvane
