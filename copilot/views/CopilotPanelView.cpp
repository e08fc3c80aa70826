#include "copilot/views/CopilotPanelView.h"

#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotPanelController.h"
#include "copilot/views/CopilotComposer.h"
#include "copilot/views/CopilotHistoryList.h"
#include "copilot/views/CopilotTranscriptDelegate.h"
#include "copilot/views/CopilotTranscriptModel.h"
#include "design/Pal.h"
#include "semantic/EmbeddingEngine.h"
#include "semantic/EmbeddingModelDownload.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

constexpr int headerHeight = 38;
constexpr int pinSlack = 32;

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QLabel* plainLabel(const QString& objectName, double points, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QWidget* hairline(const Pal& pal, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, withOpacity(pal.keyline, 0.3));
    line->setPalette(palette);
    return line;
}

} // namespace

void CopilotPanelView::setNoteRouter(CopilotNoteRouter router)
{
    m_delegate->setRouter(std::move(router));
    m_transcript->doItemsLayout();
}

CopilotPanelView::CopilotPanelView(CopilotPanelController& controller, ColorScheme scheme, bool isCanvasTab,
    std::function<void()> openChatTab, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_scheme(scheme)
    , m_isCanvasTab(isCanvasTab)
{
    setObjectName(isCanvasTab ? QStringLiteral("copilotChatTab") : QStringLiteral("copilotPanel"));
    setAccessibleName(CopilotCopy::text("copilot.panel.accessibility_label", CopilotCopy::agentName()));
    setFocusPolicy(Qt::StrongFocus);
    const Pal pal(scheme);
    QPalette own = palette();
    own.setColor(QPalette::Window, pal.panel);
    own.setColor(QPalette::Base, pal.panel);
    own.setColor(QPalette::WindowText, pal.ink);
    own.setColor(QPalette::Text, pal.ink);
    own.setColor(QPalette::PlaceholderText, withOpacity(pal.ink, 0.45));
    setPalette(own);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setFixedHeight(headerHeight);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(6);
    m_title = plainLabel(QStringLiteral("copilotTitle"), 13, QFont::DemiBold, m_header);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->installEventFilter(this);
    header->addWidget(m_title, 1);
    m_status = plainLabel(QStringLiteral("copilotStatusChip"), 11, QFont::Medium, m_header);
    m_status->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 7px; }")
                                .arg(withOpacity(pal.ink, 0.8).name(QColor::HexArgb),
                                    withOpacity(pal.keyline, 0.14).name(QColor::HexArgb)));
    header->addWidget(m_status);
    header->addSpacing(8);
    const QString historyLabel = CopilotCopy::text("copilot.chrome.history", QStringLiteral("History"));
    m_historyButton = chromeButton(QStringLiteral("☰"), historyLabel, QStringLiteral("copilotHistoryToggle"));
    m_historyButton->setCheckable(true);
    connect(m_historyButton, &QToolButton::clicked, this, [this] { setShowingHistory(!m_showingHistory); });
    header->addWidget(m_historyButton);
    const QString newChatLabel = CopilotCopy::text("copilot.chrome.new_chat", QStringLiteral("New chat"));
    m_newChat = chromeButton(QStringLiteral("✎"), newChatLabel, QStringLiteral("copilotNewChat"));
    connect(m_newChat, &QToolButton::clicked, this, [this] {
        if (m_controller.session().hasPendingRow() && !m_controller.isAwaitingInput())
            showNewChatRefusal();
        else
            m_controller.newChat();
    });
    header->addWidget(m_newChat);
    if (!isCanvasTab) {
        if (openChatTab) {
            QToolButton* asTab = chromeButton(QStringLiteral("◫"),
                CopilotCopy::text("copilot.chrome.open_as_tab", QStringLiteral("Open as tab")),
                QStringLiteral("copilotOpenAsTab"));
            connect(asTab, &QToolButton::clicked, this, [openChatTab] { openChatTab(); });
            header->addWidget(asTab);
        }
        QToolButton* minimize = chromeButton(QStringLiteral("–"),
            CopilotCopy::text("copilot.chrome.minimize", QStringLiteral("Minimize")), QStringLiteral("copilotMinimize"));
        connect(minimize, &QToolButton::clicked, this, [this] {
            CopilotPanelState next = m_controller.panel();
            next.minimize();
            m_controller.setPanel(next);
        });
        header->addWidget(minimize);
        m_expand = chromeButton(QStringLiteral("⤢"), CopilotCopy::text("copilot.chrome.expand", QStringLiteral("Expand")),
            QStringLiteral("copilotExpand"));
        connect(m_expand, &QToolButton::clicked, this, [this] {
            CopilotPanelState next = m_controller.panel();
            next.toggleExpanded();
            m_controller.setPanel(next);
        });
        header->addWidget(m_expand);
        QToolButton* close = chromeButton(QStringLiteral("✕"),
            CopilotCopy::text("copilot.chrome.close", QStringLiteral("Close")), QStringLiteral("copilotClose"));
        connect(close, &QToolButton::clicked, this, [this] { m_controller.close(); });
        header->addWidget(close);
    }
    column->addWidget(m_header);
    column->addWidget(hairline(pal, this));

    m_content = new QStackedWidget(this);
    m_content->addWidget(buildEmptyState());
    m_transcript = new QListView(m_content);
    m_transcript->setObjectName(QStringLiteral("copilotTranscript"));
    m_transcript->setFrameShape(QFrame::NoFrame);
    m_transcript->setSelectionMode(QAbstractItemView::NoSelection);
    // A click or Tab gives the transcript the keyboard, so what is selected there can be extended and copied.
    m_transcript->setFocusPolicy(Qt::StrongFocus);
    m_transcript->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_transcript->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_transcript->setResizeMode(QListView::Adjust);
    m_transcript->setUniformItemSizes(false);
    m_transcript->setMouseTracking(true);
    m_transcript->viewport()->setAutoFillBackground(false);
    m_model = new CopilotTranscriptModel(controller, this);
    m_delegate = new CopilotTranscriptDelegate(scheme, this);
    m_transcript->setModel(m_model);
    m_transcript->setItemDelegate(m_delegate);
    m_delegate->setRowWidth([list = m_transcript] { return list->viewport()->width(); });
    // A row that grows (a streaming answer, a reply that ends) is measured again; a list view keeps the old size.
    connect(m_model, &QAbstractItemModel::dataChanged, m_transcript, [list = m_transcript] { list->doItemsLayout(); });
    // So is every row when the scroll bar comes or goes and the rows get narrower or wider.
    m_transcript->viewport()->installEventFilter(this);
    m_transcript->installEventFilter(this);
    connect(m_delegate, &CopilotTranscriptDelegate::retryRequested, this,
        [this](const QString& turnID) { m_controller.retry(turnID); });
    connect(m_delegate, &CopilotTranscriptDelegate::choiceChosen, this, [this](const QString& choice) {
        m_composer->setSeed(QString());
        m_controller.send(choice);
    });
    // Copy puts the answer's Markdown on the clipboard as plain text; each click reads "Copied" for 2 seconds, and its
    // reset leaves the label alone when another answer was copied since.
    connect(m_delegate, &CopilotTranscriptDelegate::copyRequested, this, [this](const QString& id, const QString& markdown) {
        QGuiApplication::clipboard()->setText(markdown);
        m_delegate->setCopiedAnswer(id);
        m_transcript->viewport()->update();
        QTimer::singleShot(2000, this, [this, id] {
            if (m_delegate->copiedAnswer() == id)
                m_delegate->setCopiedAnswer(std::nullopt);
            m_transcript->viewport()->update();
        });
    });
    connect(m_delegate, &CopilotTranscriptDelegate::undoRequested, this, [this](const QString& id) {
        m_controller.undoWrite(id);
        m_transcript->viewport()->update();
    });
    m_content->addWidget(m_transcript);
    column->addWidget(m_content, 1);
    column->addWidget(hairline(pal, this));
    m_composer = new CopilotComposer(controller, scheme, this);
    column->addWidget(m_composer);
    // Tab from the field goes to the transcript, whatever the window's order around the panel.
    QWidget::setTabOrder(m_composer->field(), m_transcript);

    m_refusal = plainLabel(QStringLiteral("copilotNewChatRefusal"), 11, QFont::Normal, this);
    m_refusal->setText(CopilotCopy::text(
        "copilot.chrome.new_chat_pending", QStringLiteral("You can start a new chat once this reply lands.")));
    m_refusal->setAccessibleName(m_refusal->text());
    m_refusal->setWordWrap(true);
    m_refusal->setMaximumWidth(260);
    m_refusal->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_refusal->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 9px; padding: 6px 9px; }")
            .arg(withOpacity(pal.ink, 0.8).name(QColor::HexArgb), pal.panel.name(),
                pal.keyline.name(QColor::HexArgb)));
    m_refusal->hide();
    m_refusalTimer = new QTimer(this);
    m_refusalTimer->setSingleShot(true);
    m_refusalTimer->setInterval(4000);
    connect(m_refusalTimer, &QTimer::timeout, m_refusal, &QWidget::hide);

    m_spinner = new QTimer(this);
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_delegate->setSpinnerPhase(++m_phase);
        m_transcript->viewport()->update();
    });
    connect(m_transcript->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const QScrollBar* bar = m_transcript->verticalScrollBar();
        m_pinned = bar->maximum() - bar->value() <= pinSlack;
    });
    // A row laid out taller after it came (a plan's choices, a wrapped answer in a narrow panel) keeps a
    // transcript that follows its end at the end.
    connect(m_transcript->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_pinned)
            m_transcript->verticalScrollBar()->setValue(maximum);
    });
    m_userRows = m_model->userRowCount();
    connect(&m_controller, &CopilotPanelController::sessionChanged, this, [this] {
        refresh();
        followBottom(std::exchange(m_userRows, m_model->userRowCount()));
    });
    connect(&m_controller, &CopilotPanelController::panelChanged, this, &CopilotPanelView::refresh);
    refresh();
}

void CopilotPanelView::setShowingHistory(bool shown)
{
    m_showingHistory = shown;
    // Built anew each time it shows, so no row is left in rename mode.
    if (m_history) {
        m_history->hide(); // leaving History: a notice it showed has been seen
        m_content->removeWidget(m_history);
        m_history->deleteLater();
        m_history = nullptr;
    }
    if (shown) {
        m_history = new CopilotHistoryList(m_controller, m_scheme, [this] { setShowingHistory(false); }, m_content);
        m_content->addWidget(m_history);
    }
    refresh();
}

QToolButton* CopilotPanelView::chromeButton(const QString& glyph, const QString& label, const QString& objectName)
{
    auto* button = new QToolButton(m_header);
    button->setObjectName(objectName);
    button->setText(glyph);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; font-weight: 600; }"));
    QPalette ink = button->palette();
    ink.setColor(QPalette::ButtonText, withOpacity(Pal(m_scheme).ink, 0.75));
    button->setPalette(ink);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QWidget* CopilotPanelView::buildEmptyState()
{
    const Pal pal(m_scheme);
    auto* empty = new QWidget(m_content);
    empty->setObjectName(QStringLiteral("copilotEmptyState"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(10);
    column->addStretch(1);
    QLabel* mark = plainLabel(QStringLiteral("copilotEmptyMark"), 26, QFont::Light, empty);
    mark->setText(QStringLiteral("✦"));
    mark->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(pal.ink, 0.6).name(QColor::HexArgb)));
    QLabel* headline = plainLabel(QStringLiteral("copilotEmptyHeadline"), 16, QFont::DemiBold, empty);
    headline->setText(CopilotCopy::text("copilot.empty.headline", CopilotCopy::agentName()));
    QLabel* subline = plainLabel(QStringLiteral("copilotEmptySubline"), 12, QFont::Normal, empty);
    subline->setText(CopilotCopy::text("copilot.empty.subline", QStringLiteral("Ask anything, or tell Tollvane what you need.")));
    subline->setWordWrap(true);
    subline->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(pal.ink, 0.65).name(QColor::HexArgb)));
    // Without the embedding model the copilot finds notes by their words only; the hint says what would change it.
    QLabel* meaning = plainLabel(QStringLiteral("copilotMeaningHint"), 11, QFont::Normal, empty);
    meaning->setText(CopilotCopy::text("copilot.empty.meaning_hint",
        QStringLiteral("Notes are found by their words. The embedding model in Settings, AI models, keeps an index of "
                       "them by meaning too.")));
    meaning->setWordWrap(true);
    meaning->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(pal.ink, 0.5).name(QColor::HexArgb)));
    // Asked again whenever the model's offer changes: a model installed in this launch drops the hint at once.
    const auto placeHint = [meaning] { meaning->setVisible(!EmbeddingModelResolution::forProcess()); };
    placeHint();
    connect(&EmbeddingModelOffer::shared(), &EmbeddingModelOffer::changed, meaning, placeHint);
    for (QLabel* label : {mark, headline, subline, meaning}) {
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addSpacing(6);
    for (const CopilotCopy::SuggestionChip& chip : CopilotCopy::suggestionChips()) {
        auto* button = new QPushButton(chip.label, empty);
        button->setObjectName(QStringLiteral("copilotChip_") + chip.id);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 9px;"
                                             " padding: 6px 12px; font-size: 12pt; }")
                                  .arg(pal.ink.name(), withOpacity(pal.keyline, 0.14).name(QColor::HexArgb)));
        // A suggestion fills the composer and sends nothing.
        connect(button, &QPushButton::clicked, this, [this, prompt = chip.prompt] {
            m_composer->setSeed(prompt);
            m_composer->field()->setFocus();
        });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return empty;
}

QWidget* CopilotPanelView::emptyState() const
{
    return m_content->widget(0);
}

void CopilotPanelView::refresh()
{
    const CopilotSession& session = m_controller.session();
    m_fullTitle = session.title.value_or(CopilotCopy::newChatTitle());
    elideTitle();
    const bool inFlight = session.hasPendingRow();
    const std::optional<QString> chip = CopilotCopy::statusChip(
        AgentSessionStates::derive(session.activities.activities, inFlight, session.isStopping));
    m_chipText = chip;
    m_status->setText(chip.value_or(QString()));
    placeChip();
    const QString newChatLabel = CopilotCopy::text("copilot.chrome.new_chat", QStringLiteral("New chat"));
    const bool refusesNewChat = inFlight && !m_controller.isAwaitingInput();
    m_newChat->setToolTip(refusesNewChat ? m_refusal->text() : newChatLabel);
    QPalette dim = m_newChat->palette();
    dim.setColor(QPalette::ButtonText, withOpacity(Pal(m_scheme).ink, refusesNewChat ? 0.3 : 0.75));
    m_newChat->setPalette(dim);
    if (m_expand) {
        const bool expanded = m_controller.panel().presentation == CopilotPanelState::Presentation::expanded;
        m_expand->setText(expanded ? QStringLiteral("⤡") : QStringLiteral("⤢"));
        const QString label = expanded ? CopilotCopy::text("copilot.chrome.collapse", QStringLiteral("Collapse"))
                                       : CopilotCopy::text("copilot.chrome.expand", QStringLiteral("Expand"));
        m_expand->setToolTip(label);
        m_expand->setAccessibleName(label);
    }
    m_content->setCurrentIndex(m_history ? 2 : session.turns.isEmpty() ? 0 : 1);
    m_historyButton->setChecked(m_showingHistory);
    if (inFlight && !m_spinner->isActive())
        m_spinner->start();
    else if (!inFlight)
        m_spinner->stop();
}

void CopilotPanelView::followBottom(int userRowsBefore)
{
    // The user's own message always brings the end into view; a streaming reply only while they stay near it.
    if (m_model->rowCount() == 0 || !(m_model->userRowCount() > userRowsBefore || m_pinned))
        return;
    QTimer::singleShot(0, m_transcript, [list = m_transcript] { list->scrollToBottom(); });
}

void CopilotPanelView::showNewChatRefusal()
{
    if (m_refusal->isVisible())
        return; // the hint still goes four seconds after it appeared
    const int hintWidth = std::min(260, width() - 24);
    m_refusal->resize(hintWidth, m_refusal->heightForWidth(hintWidth));
    placeRefusal();
    m_refusal->show();
    m_refusal->raise();
    m_refusalTimer->start();
}

void CopilotPanelView::placeRefusal()
{
    m_refusal->move(width() - m_refusal->width() - 12, 34);
}

void CopilotPanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRefusal();
    elideTitle();
}

bool CopilotPanelView::transcriptSelectionEvent(QObject* watched, QEvent* event)
{
    QWidget* viewport = m_transcript->viewport();
    const auto update = [viewport] { viewport->update(); };
    if (watched == viewport) {
        // Taken as a mouse event only where it is one: the viewport sees every other kind too.
        const auto mouse = [event] { return static_cast<QMouseEvent*>(event); };
        switch (event->type()) {
        case QEvent::Enter:
            // An Undo whose note changed since is drawn as it now stands before the pointer reaches it.
            update();
            return false;
        case QEvent::MouseButtonPress: {
            if (mouse()->button() != Qt::LeftButton)
                return false;
            const QModelIndex index = m_transcript->indexAt(mouse()->position().toPoint());
            m_delegate->clearSelection();
            m_selecting = index;
            m_dragging = index.isValid()
                && m_delegate->beginSelection(m_transcript->visualRect(index), index, mouse()->position());
            update();
            return false;
        }
        case QEvent::MouseMove:
            if (m_dragging && (mouse()->buttons() & Qt::LeftButton) && m_selecting.isValid()) {
                m_delegate->extendSelection(m_transcript->visualRect(m_selecting), m_selecting, mouse()->position());
                update();
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (std::exchange(m_dragging, false))
                offerPrimarySelection();
            return false;
        default:
            return false;
        }
    }
    if (watched == m_transcript && event->type() == QEvent::FocusIn) {
        // Entered from the keyboard with nothing selected: the caret stands at the start of the latest text.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !m_selecting.isValid())
            for (int row = m_model->rowCount() - 1; row >= 0; --row) {
                const QModelIndex index = m_model->index(row, 0);
                if (!index.data(CopilotTranscriptModel::textRole).toString().trimmed().isEmpty()
                    && m_delegate->selectStart(index)) {
                    m_selecting = index;
                    m_transcript->scrollTo(index);
                    update();
                    break;
                }
            }
        return false;
    }
    if (watched != m_transcript || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
        const QString text = m_selecting.isValid() ? m_delegate->selectedText(m_selecting) : QString();
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        return true;
    }
    if (key->matches(QKeySequence::SelectAll) && m_selecting.isValid()) {
        m_delegate->selectAll(m_selecting);
        update();
        offerPrimarySelection();
        return true;
    }
    // Up and Down carry the caret to the row before or after that has text (a question, a plan, a receipt, an
    // answer), so every row can be selected from the keyboard, not only the one Tab entered.
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::NoModifier
        && m_selecting.isValid()) {
        const int step = key->key() == Qt::Key_Up ? -1 : 1;
        for (int row = m_selecting.row() + step; row >= 0 && row < m_model->rowCount(); row += step) {
            const QModelIndex index = m_model->index(row, 0);
            if (m_delegate->selectStart(index)) {
                m_selecting = index;
                m_transcript->scrollTo(index);
                update();
                break;
            }
        }
        return true;
    }
    if (!(key->modifiers() & Qt::ShiftModifier) || !m_selecting.isValid())
        return false;
    using Step = CopilotTranscriptDelegate::Step;
    const bool control = key->modifiers() & Qt::ControlModifier;
    std::optional<std::pair<Step, int>> move;
    switch (key->key()) {
    case Qt::Key_Left: move = {control ? Step::word : Step::character, -1}; break;
    case Qt::Key_Right: move = {control ? Step::word : Step::character, 1}; break;
    case Qt::Key_Up: move = {Step::line, -1}; break;
    case Qt::Key_Down: move = {Step::line, 1}; break;
    case Qt::Key_Home: move = {control ? Step::row : Step::lineEdge, -1}; break;
    case Qt::Key_End: move = {control ? Step::row : Step::lineEdge, 1}; break;
    default: return false;
    }
    if (m_delegate->moveSelectionEnd(m_selecting, move->first, move->second)) {
        update();
        offerPrimarySelection();
    }
    return true;
}

// What is selected is offered as the X11 primary selection, as a text view does, for a middle click elsewhere.
void CopilotPanelView::offerPrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !m_selecting.isValid())
        return;
    const QString text = m_delegate->selectedText(m_selecting);
    if (!text.isEmpty())
        clipboard->setText(text, QClipboard::Selection);
}

bool CopilotPanelView::eventFilter(QObject* watched, QEvent* event)
{
    if (transcriptSelectionEvent(watched, event))
        return true;
    if (watched == m_title && event->type() == QEvent::Resize) {
        elideTitle();
        placeChip();
    }
    if (watched == m_transcript->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, m_transcript, [list = m_transcript] { list->doItemsLayout(); });
    return QWidget::eventFilter(watched, event);
}

// The status chip shows only while the title keeps room for its first words beside it; the state stays in the
// transcript's own status line.
void CopilotPanelView::placeChip()
{
    const int spacing = m_header->layout() ? m_header->layout()->spacing() : 0;
    const int room = m_title->width() + (m_status->isVisible() ? m_status->width() + std::max(spacing, 0) : 0);
    const int titleRoom = m_title->fontMetrics().averageCharWidth() * 6;
    const bool fits = room - m_status->sizeHint().width() - std::max(spacing, 0) >= titleRoom;
    m_status->setVisible(m_chipText.has_value() && (fits || !m_title->isVisible()));
}

void CopilotPanelView::elideTitle()
{
    // One line, cut at the end; the whole title stays in the tool tip and for assistive tools.
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, std::max(m_title->width(), 40)));
    m_title->setToolTip(m_fullTitle);
    m_title->setAccessibleName(m_fullTitle);
}

void CopilotPanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming on screen, the transcript shows its end.
    QTimer::singleShot(0, m_transcript, [list = m_transcript] { list->scrollToBottom(); });
}

bool CopilotPanelView::canStopFromHere() const
{
    // A tab shows the panel as long as it is on screen; beside the content it must be open or expanded.
    return m_isCanvasTab ? m_controller.canStop() : m_controller.canStopFromKeyboard();
}

bool CopilotPanelView::event(QEvent* event)
{
    // The window's own Escape (closing a side panel, leaving settings) would take the key before the panel sees it:
    // while a reply can be stopped, Escape from inside the panel is the panel's.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && canStopFromHere()) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void CopilotPanelView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (canStopFromHere())
            m_controller.stop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CopilotPanelView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (m_isCanvasTab)
        return;
    // The panel's edge against the content it stands beside.
    QPainter p(this);
    p.fillRect(QRectF(0, 0, 1.25, height()), withOpacity(Pal(m_scheme).keyline, 0.6));
}

} // namespace tollvane
