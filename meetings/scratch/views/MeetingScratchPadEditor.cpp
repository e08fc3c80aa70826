#include "meetings/scratch/views/MeetingScratchPadEditor.h"

#include "design/L10n.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "editor/text/TextContainer.h"
#include "editor/textview/DropAwareTextView.h"
#include "editor/textview/MarkdownTextView.h"
#include "meetings/scratch/MeetingScratchPadRegistry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString padText(const char* key, const char* text)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingScratchPad"), QString::fromUtf8(text));
}

QFont semibold(int points)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QString MeetingScratchPadEditor::hintText()
{
    return padText("meeting_scratch_pad.hint", "Anything you type here is added to this meeting's note when it ends.");
}

QString MeetingScratchPadEditor::enhanceTooltip()
{
    return padText(
        "scratch_enhance.hint", "Rewrite your notes using what the meeting has said so far. You can undo it.");
}

MeetingScratchPadEditor::MeetingScratchPadEditor(MeetingScratchPadRegistry& pad, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_pad(pad)
    , m_scheme(scheme)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_hint = new QLabel(hintText(), this);
    m_hint->setObjectName(QStringLiteral("scratchPadHint"));
    m_hint->setWordWrap(true);
    m_hint->setFont(semibold(12));
    column->addWidget(m_hint);

    m_editor = new MarkdownTextView(this);
    m_editor->setObjectName(QStringLiteral("scratchPadEditor"));
    DropAwareTextView& view = m_editor->textView();
    view.state().emptyBlockHintText = QStringLiteral("Type '/' for commands");
    view.state().showsHintInEveryEmptyBlock = false;
    view.state().showsHeadingGutterMarker = false;
    view.setFrameShape(QFrame::NoFrame);
    m_editor->setPageLayout(EditorMeasure::Mode::page);
    m_editor->setFoldMemoryKey(std::nullopt);
    m_editor->setEditable(true);
    m_editor->setText(m_pad.text());
    column->addWidget(m_editor, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_enhance = new QPushButton(padText("scratch_enhance.button", "Enhance"), this);
    m_enhance->setObjectName(QStringLiteral("scratchPadEnhance"));
    m_enhance->setCursor(Qt::PointingHandCursor);
    m_undo = new QPushButton(padText("scratch_enhance.undo_button", "Undo enhance"), this);
    m_undo->setObjectName(QStringLiteral("scratchPadUndo"));
    m_undo->setCursor(Qt::PointingHandCursor);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("scratchPadStatus"));
    m_status->setWordWrap(true);
    m_status->setFont(semibold(11));
    for (QPushButton* button : {m_enhance, m_undo})
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_enhance, 0, Qt::AlignVCenter);
    row->addWidget(m_undo, 0, Qt::AlignVCenter);
    row->addWidget(m_status, 1, Qt::AlignVCenter);
    row->addStretch(0);
    column->addLayout(row);

    // The editor draws its block hint only beside other text; an empty pad shows it where typing starts.
    m_placeholder = new QLabel(QStringLiteral("Type '/' for commands"), &view);
    m_placeholder->setObjectName(QStringLiteral("scratchPadPlaceholder"));
    QFont hintFont = m_placeholder->font();
    hintFont.setPointSizeF(16);
    m_placeholder->setFont(hintFont);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    view.installEventFilter(this);

    connect(m_enhance, &QPushButton::clicked, this, [this] { m_pad.enhance(); });
    connect(m_undo, &QPushButton::clicked, this, [this] { m_pad.undoEnhance(); });
    connect(m_editor, &MarkdownTextView::textEdited, this, [this](const QString& text) { m_pad.setText(text); });
    connect(&m_pad, &MeetingScratchPadRegistry::textChanged, this, [this] {
        syncText();
        m_pad.noteTyping();
        syncEnhanceRow();
    });
    connect(&m_pad, &MeetingScratchPadRegistry::enhanceStateChanged, this, &MeetingScratchPadEditor::syncEnhanceRow);
    restyle();
    syncEnhanceRow();
    placePlaceholder();
}

bool MeetingScratchPadEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_editor->textView() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placePlaceholder();
    return QWidget::eventFilter(watched, event);
}

void MeetingScratchPadEditor::placePlaceholder()
{
    DropAwareTextView& view = m_editor->textView();
    const QPointF origin = view.textContainerOrigin();
    m_placeholder->adjustSize();
    m_placeholder->move(int(origin.x() + view.textContainer().lineFragmentPadding()), int(origin.y()));
    m_placeholder->setVisible(m_pad.text().isEmpty());
}

void MeetingScratchPadEditor::setColorScheme(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    restyle();
}

void MeetingScratchPadEditor::setVaultRoot(const QString& root)
{
    m_editor->setVaultRoot(root);
}

void MeetingScratchPadEditor::focusEditor()
{
    m_editor->textView().setFocus(Qt::OtherFocusReason);
}

void MeetingScratchPadEditor::restyle()
{
    const Pal pal(m_scheme);
    const QString soft = QStringLiteral("color: %1; background: transparent;").arg(pal.soft.name());
    m_hint->setStyleSheet(soft);
    m_status->setStyleSheet(soft);
    m_placeholder->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(QuietPal(m_scheme).placeholder.name()));
    const QPalette widgets = quietWidgetPalette(m_scheme);
    m_enhance->setPalette(widgets);
    m_undo->setPalette(widgets);
    m_editor->setColorScheme(m_scheme);
    QPalette paper = m_editor->textView().palette();
    paper.setColor(QPalette::Base, pal.paper);
    paper.setColor(QPalette::Window, pal.paper);
    m_editor->textView().setPalette(paper);
}

void MeetingScratchPadEditor::syncText()
{
    if (m_editor->text() != m_pad.text())
        m_editor->setText(m_pad.text());
    placePlaceholder();
}

void MeetingScratchPadEditor::syncEnhanceRow()
{
    const ScratchEnhance::Availability availability = m_pad.enhanceAvailability();
    const auto* blocked = std::get_if<ScratchEnhance::Blocked>(&availability);
    m_enhance->setEnabled(!blocked);
    m_enhance->setToolTip(blocked ? ScratchEnhanceCopy::blockedHint(blocked->reason) : enhanceTooltip());
    m_undo->setVisible(m_pad.preEnhanceText().has_value());
    m_undo->setEnabled(!m_pad.isEnhancing());
    // A refusal while the gate is still shut says why rather than the generic refusal.
    const bool refusedBlocked = m_pad.enhanceStatus() == ScratchEnhance::Status::refused && blocked;
    const QString status = refusedBlocked ? ScratchEnhanceCopy::blockedHint(blocked->reason)
                                          : ScratchEnhanceCopy::statusText(m_pad.enhanceStatus());
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
}

} // namespace tollvane
