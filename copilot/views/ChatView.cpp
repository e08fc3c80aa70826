#include "copilot/views/ChatView.h"

#include "copilot/chat/ChatController.h"
#include "design/Brand.h"
#include "design/Pal.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QLabel* chatLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name(QColor::HexArgb)));
    return label;
}

QColor chatInk(const Pal& pal, double opacity)
{
    QColor c = pal.ink;
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// The chat's hard-shadowed card: the fill, a 2.5-point keyline and the shadow 4 points down and right.
QString chatCard(const QColor& fill, const QColor& line, int radius)
{
    return QStringLiteral("background: %1; border: 2px solid %2; border-radius: %3px; border-right-width: 5px; "
                          "border-bottom-width: 5px;")
        .arg(fill.name(), line.name(QColor::HexArgb))
        .arg(radius);
}

} // namespace

ChatView::ChatView(ChatController& controller, ColorScheme scheme, std::function<VaultDocs()> docs,
    std::function<void(const QString& path)> openNote, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_scheme(scheme)
    , m_docs(std::move(docs))
    , m_openNote(std::move(openNote))
{
    setObjectName(QStringLiteral("chatView"));
    const Pal pal(scheme);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, pal.canvas);
    setPalette(background);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    // The gate.
    auto* gate = new QWidget(m_pages);
    auto* gateColumn = new QVBoxLayout(gate);
    gateColumn->setSpacing(16);
    gateColumn->addStretch(1);
    auto* icon = chatLabel(QStringLiteral("✦"), 40, QFont::Normal, chatInk(pal, 0.5), gate);
    icon->setAlignment(Qt::AlignCenter);
    gateColumn->addWidget(icon);
    auto* gateTitle = chatLabel(ChatCopy::text("chat.empty_state.title", QStringLiteral("Ask your notes")), 20,
        QFont::Black, pal.ink, gate);
    gateTitle->setAlignment(Qt::AlignCenter);
    gateColumn->addWidget(gateTitle);
    m_gateReason = chatLabel(QString(), 14, QFont::Medium, chatInk(pal, 0.75), gate);
    m_gateReason->setObjectName(QStringLiteral("chatGateReason"));
    m_gateReason->setAlignment(Qt::AlignCenter);
    m_gateReason->setContentsMargins(32, 0, 32, 0);
    gateColumn->addWidget(m_gateReason);
    gateColumn->addStretch(1);
    m_pages->addWidget(gate);

    // The conversation.
    auto* chat = new QWidget(m_pages);
    auto* chatColumn = new QVBoxLayout(chat);
    chatColumn->setContentsMargins(0, 0, 0, 0);
    chatColumn->setSpacing(0);
    m_toolbar = new QWidget(chat);
    auto* toolbarRow = new QHBoxLayout(m_toolbar);
    toolbarRow->setContentsMargins(12, 8, 12, 0);
    toolbarRow->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("✕ ") + ChatCopy::text("chat.clear_button", QStringLiteral("Clear")), m_toolbar);
    m_clear->setObjectName(QStringLiteral("chatClear"));
    m_clear->setToolTip(ChatCopy::text("chat.clear_button_help", QStringLiteral("Clear this conversation")));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFlat(true);
    m_clear->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; border: none; padding: 6px 10px; }")
                               .arg(chatInk(pal, 0.7).name(QColor::HexArgb)));
    toolbarRow->addWidget(m_clear);
    chatColumn->addWidget(m_toolbar);

    m_body = new QStackedWidget(chat);
    auto* empty = new QWidget(m_body);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    auto* emptyTitle = chatLabel(ChatCopy::text("chat.empty_state.title", QStringLiteral("Ask your notes")), 18,
        QFont::Black, pal.ink, empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyBody = chatLabel(ChatCopy::text("chat.empty_state.body",
                                    QStringLiteral("Ask a question about your notes. Answers come only from what you have written.")),
        13, QFont::Medium, chatInk(pal, 0.7), empty);
    emptyBody->setAlignment(Qt::AlignCenter);
    emptyBody->setContentsMargins(40, 0, 40, 0);
    emptyColumn->addWidget(emptyBody);
    emptyColumn->addStretch(1);
    m_body->addWidget(empty);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("chatMessages"));
    m_list->setStyleSheet(QStringLiteral("QWidget#chatMessages { background: %1; }").arg(pal.canvas.name()));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(16, 16, 16, 16);
    m_listLayout->setSpacing(16);
    m_scroll->setWidget(m_list);
    m_body->addWidget(m_scroll);
    chatColumn->addWidget(m_body, 1);

    m_notice = chatLabel(ChatCopy::localProviderNotice(), 12, QFont::DemiBold, chatInk(pal, 0.85), chat);
    m_notice->setObjectName(QStringLiteral("chatLocalNotice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setContentsMargins(16, 6, 16, 2);
    chatColumn->addWidget(m_notice);
    auto* caveat = chatLabel(ChatCopy::text("chat.caveat",
                                 QStringLiteral("Answers search your notes by words, not meaning. Quality depends on your AI provider.")),
        11, QFont::Medium, chatInk(pal, 0.6), chat);
    caveat->setAlignment(Qt::AlignCenter);
    caveat->setContentsMargins(16, 0, 16, 6);
    chatColumn->addWidget(caveat);

    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(12, 12, 12, 12);
    inputRow->setSpacing(8);
    m_input = new QLineEdit(chat);
    m_input->setObjectName(QStringLiteral("chatInput"));
    m_input->setPlaceholderText(ChatCopy::text("chat.input_placeholder", QStringLiteral("Ask a question about your notes")));
    QFont inputFont = m_input->font();
    inputFont.setPointSizeF(14);
    inputFont.setWeight(QFont::Medium);
    m_input->setFont(inputFont);
    m_input->setStyleSheet(QStringLiteral("QLineEdit { color: %1; padding: 8px; %2 }")
                               .arg(pal.ink.name(), chatCard(pal.panel, pal.keyline, 10)));
    inputRow->addWidget(m_input, 1);
    m_send = new QPushButton(ChatCopy::text("chat.send_button", QStringLiteral("Send")), chat);
    m_send->setObjectName(QStringLiteral("chatSend"));
    m_send->setCursor(Qt::PointingHandCursor);
    QColor inkLine = Brand::ink();
    m_send->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; padding: 8px 16px; %2 }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(Brand::ink().name(), chatCard(Brand::yellow(), inkLine, 10),
                                  chatInk(Pal(ColorScheme::light), 0.35).name(QColor::HexArgb)));
    inputRow->addWidget(m_send);
    chatColumn->addLayout(inputRow);
    m_pages->addWidget(chat);

    connect(m_send, &QPushButton::clicked, this, &ChatView::send);
    connect(m_input, &QLineEdit::returnPressed, this, &ChatView::send);
    connect(m_input, &QLineEdit::textChanged, this, &ChatView::refresh);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_controller.setMessages({}); });
    connect(&m_controller, &ChatController::changed, this, [this] {
        rebuildMessages();
        refresh();
    });
    rebuildMessages();
    refresh();
}

bool ChatView::isGated() const
{
    return m_pages->currentIndex() == 0;
}

void ChatView::send()
{
    const QString taken = m_input->text();
    m_input->clear();
    m_controller.send(taken);
}

void ChatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_controller.docsProvider = [docs = m_docs, guard = QPointer<ChatView>(this)] {
        return guard && docs ? docs() : VaultDocs();
    };
    m_controller.refreshAvailability();
    refresh();
}

bool ChatView::event(QEvent* event)
{
    // Back in front after the settings changed: the gate and the notice follow at once.
    if (event->type() == QEvent::WindowActivate)
        m_controller.refreshAvailability();
    return QWidget::event(event);
}

QList<QPushButton*> ChatView::sourceChips() const
{
    return m_list->findChildren<QPushButton*>(QStringLiteral("chatSourceChip"));
}

void ChatView::refresh()
{
    const ChatGating::Availability& availability = m_controller.availability();
    m_pages->setCurrentIndex(availability.isAvailable ? 1 : 0);
    if (!availability.isAvailable)
        m_gateReason->setText(ChatCopy::reason(availability.reason));
    const bool local = m_controller.readiness() == ChatProviderReadiness::Readiness::unsupportedLocal;
    m_notice->setVisible(local);
    m_toolbar->setVisible(!m_controller.messages().isEmpty());
    m_body->setCurrentIndex(m_controller.messages().isEmpty() ? 0 : 1);
    QString draft = m_input->text();
    while (!draft.isEmpty() && (draft.front() == u' ' || draft.front() == u'\t'))
        draft.remove(0, 1);
    while (!draft.isEmpty() && (draft.back() == u' ' || draft.back() == u'\t'))
        draft.chop(1);
    m_send->setEnabled(!m_controller.isSending() && !local && !draft.isEmpty());
}

void ChatView::rebuildMessages()
{
    const Pal pal(m_scheme);
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const ChatMessage& message : m_controller.messages()) {
        auto* row = new QWidget(m_list);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(8);
        auto* question = chatLabel(message.question, 14, QFont::Bold, Brand::ink(), row);
        question->setObjectName(QStringLiteral("chatQuestion"));
        question->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 10px; %2 }")
                                    .arg(Brand::ink().name(), chatCard(Brand::sky(), Brand::ink(), 12)));
        rowColumn->addWidget(question);
        if (message.isLoading) {
            auto* waiting = chatLabel(QStringLiteral("…"), 14, QFont::Bold, chatInk(pal, 0.6), row);
            waiting->setContentsMargins(12, 0, 12, 0);
            rowColumn->addWidget(waiting);
        } else if (message.answer) {
            auto* answer = chatLabel(*message.answer, 14, QFont::Medium, pal.ink, row);
            answer->setObjectName(QStringLiteral("chatAnswer"));
            answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
            answer->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 10px; %2 }")
                                      .arg(pal.ink.name(), chatCard(pal.panel, pal.keyline, 12)));
            rowColumn->addWidget(answer);
            if (!message.sources.isEmpty()) {
                rowColumn->addWidget(chatLabel(ChatCopy::text("chat.sources_label", QStringLiteral("Sources")), 11,
                    QFont::Bold, chatInk(pal, 0.6), row));
                auto* chips = new QHBoxLayout;
                chips->setSpacing(8);
                for (const NoteRetrieval::RetrievedNote& note : message.sources) {
                    auto* chip = new QPushButton(note.title, row);
                    chip->setObjectName(QStringLiteral("chatSourceChip"));
                    chip->setCursor(Qt::PointingHandCursor);
                    chip->setToolTip(note.path);
                    chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1.5px solid %1; "
                                                       "border-radius: 13px; padding: 6px 12px; font-weight: bold; }")
                                            .arg(Brand::ink().name(), Brand::mintRampLight1().name()));
                    connect(chip, &QPushButton::clicked, this, [this, path = note.path] {
                        if (m_openNote)
                            m_openNote(path);
                    });
                    chips->addWidget(chip);
                }
                chips->addStretch(1);
                rowColumn->addLayout(chips);
            }
        }
        m_listLayout->addWidget(row);
    }
    m_listLayout->addStretch(1);
}

} // namespace tollvane
