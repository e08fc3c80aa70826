#include "copilot/views/CopilotComposer.h"

#include "copilot/agent/CopilotNoteNames.h"
#include "copilot/panel/CopilotCopy.h"
#include "cleanup/CleanupProviderCommit.h"
#include "copilot/panel/CopilotPanelController.h"
#include "services/Prefs.h"
#include "design/Brand.h"
#include "design/Pal.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

// The chips' look, for a label or the model chip's button: 11 points, soft ink on a faint keyline.
void styleChip(QWidget* chip, const Pal& pal, const QString& selector, const QString& extra = {})
{
    QFont font = chip->font();
    font.setPointSizeF(11);
    chip->setFont(font);
    QColor ink = pal.ink;
    ink.setAlphaF(0.7);
    QColor fill = pal.keyline;
    fill.setAlphaF(fill.alphaF() * 0.14);
    chip->setStyleSheet(QStringLiteral("%1 { color: %2; background: %3; border: none; border-radius: 7px; padding: 3px 8px; }")
                            .arg(selector, ink.name(QColor::HexArgb), fill.name(QColor::HexArgb))
        + extra);
}

// The context chip: its whole name where there is room, else cut in the middle, so a narrow panel keeps the model
// chip beside it whole. It asks for the whole name's width and needs only the ellipsis's.
class ElidingChip : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text)
    {
        m_full = text;
        setText(text);
        updateGeometry();
        if (isVisible())
            elide();
    }
    QString fullText() const { return m_full; }
    QSize sizeHint() const override { return {chrome() + fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override
    {
        return {chrome() + fontMetrics().horizontalAdvance(m_full.left(2) + QStringLiteral("…")),
            QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // What the chip draws around its text (the style's padding).
    int chrome() const { return QLabel::sizeHint().width() - fontMetrics().horizontalAdvance(text()); }
    void elide()
    {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(0, width() - chrome()));
        if (shown != text())
            setText(shown);
    }

    QString m_full;
};

QLabel* makeChip(const QString& objectName, const Pal& pal, QWidget* parent)
{
    auto* chip = new ElidingChip(parent);
    chip->setObjectName(objectName);
    chip->setTextFormat(Qt::PlainText); // model names and note paths are shown as they are
    styleChip(chip, pal, QStringLiteral("QLabel"));
    return chip;
}

} // namespace

CopilotComposer::CopilotComposer(CopilotPanelController& controller, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("copilotComposer"));
    const Pal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 9, 12, 9);
    column->setSpacing(6);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_modelChip = new QToolButton(this);
    m_modelChip->setObjectName(QStringLiteral("copilotModelChip"));
    styleChip(m_modelChip, pal, QStringLiteral("QToolButton"),
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_modelChip->setCursor(Qt::PointingHandCursor);
    m_modelChip->setPopupMode(QToolButton::InstantPopup);
    m_modelMenu = new QMenu(m_modelChip);
    m_modelMenu->setObjectName(QStringLiteral("copilotModelMenu"));
    m_modelChip->setMenu(m_modelMenu);
    connect(m_modelMenu, &QMenu::aboutToShow, this, &CopilotComposer::fillModelMenu);
    m_modelChip->setToolTip(
        CopilotCopy::text("copilot.model.help", QStringLiteral("Answers use this model. Click to pick a different one.")));
    m_contextChip = makeChip(QStringLiteral("copilotContextChip"), pal, this);
    chips->addWidget(m_modelChip);
    chips->addWidget(m_contextChip);
    chips->addStretch(1);
    column->addLayout(chips);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("copilotComposerField"));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setTabChangesFocus(true);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = m_field->font();
    font.setPointSizeF(14);
    m_field->setFont(font);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(pal.ink.name()));
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("copilotComposerButton"));
    m_button->setFixedSize(24, 24);
    m_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_button, 0, Qt::AlignBottom);
    column->addLayout(row);

    connect(m_button, &QToolButton::clicked, this, [this] {
        if (control() == Control::stop)
            m_controller.stop();
        else
            submit();
    });
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        fitField();
        refresh();
    });
    connect(&m_controller, &CopilotPanelController::sessionChanged, this, &CopilotComposer::refresh);
    connect(&m_controller, &CopilotPanelController::pageChanged, this, &CopilotComposer::refresh);
    fitField();
    refresh();
}

QList<AgentModelPicker::Option> CopilotComposer::modelOptions() const
{
    const QString ollama = Prefs::ollamaModel().trimmed();
    return AgentModelPicker::options(m_picker.orderedProviders(), Prefs::cleanupProvider(),
        ollama.isEmpty() ? QStringLiteral("llama3.2") : ollama, m_picker.localModelInstalled());
}

void CopilotComposer::fillModelMenu()
{
    m_modelMenu->clear();
    for (const AgentModelPicker::Option& option : modelOptions()) {
        QString label = CopilotCopy::modelChipLabel(option.model);
        // A provider the copilot cannot answer with is named as what it is, not as "no model", and cannot be picked.
        const bool cannotAnswer = option.model.kind == AgentModelRouting::Model::Case::unsupported;
        if (cannotAnswer)
            label = CopilotCopy::providerMenuLabel(option.provider);
        if (!option.isSelected && option.isUnavailable)
            label += QStringLiteral(" (")
                + CopilotCopy::text("copilot.model.notDownloaded", QStringLiteral("Not downloaded")) + QLatin1Char(')');
        QAction* action = m_modelMenu->addAction(label);
        action->setObjectName(option.provider);
        action->setCheckable(option.isSelected);
        action->setChecked(option.isSelected);
        action->setEnabled(!cannotAnswer || option.isSelected);
        connect(action, &QAction::triggered, this, [this, option] { pickModel(option); });
    }
    m_modelMenu->addSeparator();
    QAction* note = m_modelMenu->addAction(CopilotCopy::text(
        "copilot.model.sharedNote", QStringLiteral("Dictation cleanup uses the same model.")));
    note->setEnabled(false);
}

void CopilotComposer::pickModel(const AgentModelPicker::Option& option)
{
    if (option.isSelected)
        return;
    if (option.provider == QLatin1String("builtin") && !m_picker.localModelInstalled()) {
        m_picker.openModelSettings();
        return;
    }
    CleanupProviderCommit::commit(option.provider);
    refresh();
}

QString CopilotComposer::draft() const
{
    return m_field->toPlainText();
}

void CopilotComposer::setSeed(const QString& text)
{
    m_field->setPlainText(text);
    m_field->moveCursor(QTextCursor::End);
}

CopilotComposer::Control CopilotComposer::control() const
{
    const bool pending = m_controller.session().hasPendingRow();
    // While the agent waits for an answer the button sends what was typed, and stops the turn when nothing is.
    if (pending && m_controller.isAwaitingInput())
        return draft().trimmed().isEmpty() ? Control::stop : Control::send;
    return pending ? Control::stop : Control::send;
}

bool CopilotComposer::controlEnabled() const
{
    if (control() == Control::stop)
        return !m_controller.session().isStopping;
    return !draft().trimmed().isEmpty();
}

QString CopilotComposer::placeholder() const
{
    const CopilotSession& session = m_controller.session();
    const auto& activities = session.activities.activities;
    if (!activities.isEmpty() && activities.last().kind.kind == AgentActivityKind::Case::plan)
        return CopilotCopy::text("copilot.plan.placeholder", QStringLiteral("Approve or cancel this plan"));
    if (m_controller.isAwaitingInput())
        return CopilotCopy::text("copilot.composer.answer_placeholder", QStringLiteral("Type your answer"));
    if (!session.turns.isEmpty())
        return CopilotCopy::text("copilot.composer.reply_placeholder", QStringLiteral("Reply"));
    return CopilotCopy::text("copilot.composer.placeholder", QStringLiteral("Ask anything about your notes"));
}

void CopilotComposer::submit()
{
    const bool awaitingReply = m_controller.session().hasPendingRow() && !m_controller.isAwaitingInput();
    const QString prompt = draft();
    if (!CopilotComposerGate::canSend(prompt, awaitingReply))
        return;
    m_field->clear();
    // The controller may still refuse (the surface is off): the text the user typed comes back rather than being lost.
    if (!m_controller.send(prompt))
        setSeed(prompt);
}

bool CopilotComposer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::Resize)
        fitField();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) {
                QTextCursor end = m_field->textCursor();
                end.movePosition(QTextCursor::End);
                end.insertText(QStringLiteral("\n"));
            } else {
                submit();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CopilotComposer::fitField()
{
    // One to five lines, then the field scrolls. Empty, as many as the placeholder takes at the field's width, so
    // a narrow panel shows it whole (the field's own width: on its resize the viewport follows only after).
    const QFontMetrics metrics(m_field->font());
    const int margin = int(m_field->document()->documentMargin());
    int text = std::clamp(int(m_field->document()->lineCount()), 1, 5) * metrics.lineSpacing();
    if (m_field->document()->isEmpty() && !m_field->placeholderText().isEmpty()) {
        const QRect room(0, 0, std::max(1, m_field->contentsRect().width() - 2 * margin), 5 * metrics.lineSpacing());
        text = std::max(text, metrics.boundingRect(room, Qt::TextWordWrap, m_field->placeholderText()).height());
    }
    m_field->setFixedHeight(text + 2 * margin + 2);
}

void CopilotComposer::refresh()
{
    const Pal pal(m_scheme);
    if (const QString shown = placeholder(); shown != m_field->placeholderText()) {
        m_field->setPlaceholderText(shown);
        m_field->viewport()->update();
        fitField();
    }
    const AgentModelRouting::Binding binding = AgentModelRouting::fromPreferences();
    const QString model = CopilotCopy::modelChipLabel(binding.model);
    m_modelChip->setText(QStringLiteral("▣ ") + model);
    m_modelChip->setAccessibleName(m_modelChip->toolTip() + QStringLiteral(": ") + model);
    const std::optional<CopilotPageContext> page = m_controller.pageForSend();
    m_contextChip->setVisible(page.has_value());
    if (page) {
        // A page whose file lies outside the vault behind a link does not go with a question: the chip says so.
        const bool leftOut = m_controller.isPageInVault && !m_controller.isPageInVault(*page);
        // Said first, so a chip cut in a narrow panel still says it. A sealed note is named as the tools name it,
        // by its plain path, not by its ".mdlock" file.
        const QString name = CopilotNoteNames::shown(page->relativePath);
        static_cast<ElidingChip*>(m_contextChip)
            ->setFullText(QStringLiteral("▤ ")
                + (leftOut ? CopilotCopy::text("copilot.context.left_out_chip", QStringLiteral("Left out: ") + name)
                           : name));
        m_contextChip->setToolTip(leftOut
                ? CopilotCopy::text("copilot.context.left_out_help",
                    QStringLiteral("This note's file lies outside the vault, behind a link, so it is not attached"))
                : CopilotCopy::text("copilot.context.help", QStringLiteral("This note is attached to the conversation")));
        // The whole name, also where the chip shows it cut.
        m_contextChip->setAccessibleName(m_contextChip->toolTip() + QStringLiteral(": ") + name);
    }
    const bool stop = control() == Control::stop;
    const bool enabled = controlEnabled();
    m_button->setText(stop ? QStringLiteral("■") : QStringLiteral("↑"));
    m_button->setEnabled(enabled);
    m_button->setToolTip(stop ? CopilotCopy::text("copilot.composer.stop_help", QStringLiteral("Stop this reply"))
                              : CopilotCopy::text("copilot.composer.send_help",
                                  QStringLiteral("Return to send, Shift Return for a new line")));
    m_button->setAccessibleName(stop ? CopilotCopy::text("copilot.composer.stop", QStringLiteral("Stop"))
                                     : CopilotCopy::text("copilot.composer.send", QStringLiteral("Send")));
    QColor dimInk = pal.ink;
    dimInk.setAlphaF(0.35);
    QColor dimFill = pal.keyline;
    dimFill.setAlphaF(dimFill.alphaF() * 0.14);
    m_button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 12px; font-weight: bold; color: %1; background: %2; }")
            .arg((enabled ? Brand::ink() : dimInk).name(QColor::HexArgb),
                (enabled ? Brand::yellow() : dimFill).name(QColor::HexArgb)));
}

} // namespace tollvane
