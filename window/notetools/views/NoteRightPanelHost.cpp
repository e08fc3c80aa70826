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
#include "window/notetools/views/MeetingTranscriptPanel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTimeZone>
#include <QVBoxLayout>

namespace tollvane {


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

    m_transcriptPage = new MeetingTranscriptPanel(this);
    m_transcriptPage->setOnClose([this] {
        if (m_cb.onCloseTranscript)
            m_cb.onCloseTranscript();
    });
    m_stack->addWidget(m_transcriptPage);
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
    update(); // the leading hairline
    m_transcriptPage->setScheme(scheme);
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
    m_transcriptPage->setExternalQuery(m_findQuery);
    m_matchCount = m_transcriptPage->externalMatchCount();
}

QString NoteRightPanelHost::transcriptOf(const std::optional<QString>& transcriptText, const QString& transcriptTail)
{
    // The tail opens with the line ends before "## Transcript": split on its own it is all transcript.
    return transcriptText.value_or(MeetingTranscriptSplit::split(transcriptTail).transcript.value_or(QString()));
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
    m_transcriptPage->setMinimumWidth(now == NoteRightPanel::transcript ? MeetingTranscriptPanelPlan::minWidth : 0);
    for (QWidget* page : {m_empty, m_propertiesPage, static_cast<QWidget*>(m_transcriptPage)}) {
        const bool current = page
            == (now == NoteRightPanel::transcript       ? m_transcriptPage
                    : now == NoteRightPanel::properties ? m_propertiesPage
                                                        : m_empty);
        page->setSizePolicy(current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
            current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    if (now == NoteRightPanel::transcript) {
        // Each opening, and each other transcript, starts the panel afresh.
        const QString text = transcriptOf(m_in.transcriptText, *m_in.transcriptTail);
        if (!m_panelOpen || m_transcriptPage->inputs().transcript != text
            || m_transcriptPage->inputs().rawTranscript != m_in.transcriptRaw)
            m_transcriptPage->setInputs({text, m_in.transcriptRaw});
        m_panelOpen = true;
        highlightMatches();
        m_stack->setCurrentWidget(m_transcriptPage);
        return;
    }
    m_panelOpen = false;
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
