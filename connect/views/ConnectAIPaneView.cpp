#include "connect/views/ConnectAIPaneView.h"
#include "connect/SecondBrainDoorService.h"
#include "design/DesktopSymbol.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "platform/pasteboard/Pasteboard.h"
#include "vault/VaultLocation.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace tollvane {

namespace {

QString paneText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Settings"), QString::fromUtf8(english));
}

QString paneColor(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

QColor paneAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QLabel* paneLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent, bool medium = false)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (medium)
        font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(paneColor(color)));
    return label;
}

// The settings window's section title, drawn the same way: 13 points, semibold, ink.
QLabel* paneTitle(const QString& text, const QuietPal& pal, QWidget* parent)
{
    auto* label = paneLabel(text, 13, pal.ink, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// The agent pill: "Agent" in grape on a grape capsule at 14 %.
QLabel* agentPill(const QuietPal& pal, QWidget* parent)
{
    auto* pill = paneLabel(paneText("settings.quiet.agent_pill", "Agent"), 11, pal.grape, parent, true);
    pill->setObjectName(QStringLiteral("agentDoorPill"));
    pill->setFixedHeight(18);
    pill->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 0 7px;")
                            .arg(paneColor(pal.grape), paneColor(paneAlpha(pal.grape, 0.14))));
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return pill;
}

} // namespace

QStringList ConnectAIPaneModel::steps()
{
    return {paneText("settings.quiet.step_copy", "Copy the prompt."),
        paneText("settings.quiet.step_paste", "Paste it into a new chat with your agent."),
        paneText("settings.quiet.step_allow", "Allow the agent when Tollvane asks.")};
}

ConnectAIPaneView::ConnectAIPaneView(ConnectAIPaneModel::Content content, std::function<void(const QString&)> onCopy,
    std::function<void(const QString&)> onRevoke, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_content(std::move(content))
    , m_onCopy(std::move(onCopy))
    , m_onRevoke(std::move(onRevoke))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("agentDoorPane"));
    const QuietPal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(paneTitle(paneText("settings.quiet.connect_ai_prompt_heading", "Agent prompt"), pal, this));
    column->addSpacing(10);

    auto* block = new QFrame(this);
    block->setObjectName(QStringLiteral("agentDoorPromptBlock"));
    block->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    block->setStyleSheet(QStringLiteral("#agentDoorPromptBlock { background: %1; border-radius: 8px; }")
                             .arg(paneColor(paneAlpha(pal.ink, 0.06))));
    auto* grid = new QGridLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(block);
    scroll->setObjectName(QStringLiteral("agentDoorPromptScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(240);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_snippet = new QLabel(m_content.snippet);
    m_snippet->setObjectName(QStringLiteral("agentDoorSnippet"));
    m_snippet->setWordWrap(true);
    m_snippet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_snippet->setTextFormat(Qt::PlainText);
    m_snippet->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_snippet->setFont(mono);
    m_snippet->setContentsMargins(14, 14, 14 + 70, 14);
    m_snippet->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(paneColor(pal.ink)));
    scroll->setWidget(m_snippet);
    grid->addWidget(scroll, 0, 0);

    m_copy = new QPushButton(block);
    m_copy->setObjectName(QStringLiteral("agentDoorCopyButton"));
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setFixedHeight(26);
    m_copy->setToolTip(paneText("settings.quiet.copy_prompt_help", "Copy the agent prompt"));
    m_copy->setAccessibleName(m_copy->toolTip());
    m_copy->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: 6px; padding: 0 10px; font-size: 12px; font-weight: 500; }"
                                         "QPushButton:hover { background: %4; }")
                              .arg(paneColor(pal.chromeHigh), paneColor(pal.ink), paneColor(pal.keyline),
                                  paneColor(paneAlpha(pal.ink, 0.10))));
    // 10 points in from the block's top and trailing edges, over the snippet's padded corner.
    auto* corner = new QWidget(block);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 10, 10, 0);
    cornerLayout->addWidget(m_copy);
    grid->addWidget(corner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (m_onCopy)
            m_onCopy(m_content.snippet);
        m_copied = true;
        refreshCopyButton();
    });
    refreshCopyButton();
    column->addWidget(block);

    column->addSpacing(16);
    const QStringList steps = ConnectAIPaneModel::steps();
    for (int i = 0; i < steps.size(); ++i) {
        auto* step = paneLabel(QStringLiteral("%1. %2").arg(i + 1).arg(steps[i]), 13, pal.soft, this);
        step->setObjectName(QStringLiteral("agentDoorStep%1").arg(i + 1));
        step->setMinimumHeight(23);
        step->setContentsMargins(18, 0, 0, 0);
        column->addWidget(step);
    }

    m_clientsSection = new QWidget(this);
    m_clientsSection->setObjectName(QStringLiteral("agentDoorClients"));
    m_clientsSection->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* section = new QVBoxLayout(m_clientsSection);
    section->setContentsMargins(0, 32, 0, 0);
    section->setSpacing(0);
    section->addWidget(paneTitle(paneText("settings.second_brain.clients_title", "Second Brain access"), pal, this));
    section->addSpacing(4);
    auto* help = paneLabel(paneText("settings.second_brain.clients_help",
                               "These clients can capture, search, and read your Second Brain over the local agent door."),
        12, pal.faint, m_clientsSection);
    help->setWordWrap(true);
    section->addWidget(help);
    section->addSpacing(10);
    auto* card = new QFrame(m_clientsSection);
    card->setObjectName(QStringLiteral("agentDoorClientsCard"));
    card->setStyleSheet(QStringLiteral("#agentDoorClientsCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(paneColor(pal.panelSub), paneColor(pal.keyline)));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    m_rowsScroll = new QScrollArea(card);
    auto* rowsScroll = m_rowsScroll;
    rowsScroll->setFrameShape(QFrame::NoFrame);
    rowsScroll->setWidgetResizable(true);
    rowsScroll->setMaximumHeight(320);
    rowsScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* rowsHolder = new QWidget;
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    rowsScroll->setWidget(rowsHolder);
    cardLayout->addWidget(rowsScroll);
    section->addWidget(card);
    column->addWidget(m_clientsSection);
    column->addStretch(1);
    rebuildClients();
}

void ConnectAIPaneView::refreshCopyButton()
{
    const QuietPal pal(m_scheme);
    m_copy->setText(m_copied ? paneText("settings.quiet.copied_label", "Copied")
                             : paneText("settings.quiet.copy_button", "Copy"));
    m_copy->setIcon(QIcon(m_copied ? DesktopSymbol::pixmapOrGlyph(QStringLiteral("checkmark"), QStringLiteral("\u2713"), pal.mint, 11, true)
                                   : DesktopSymbol::pixmapOrGlyph(QStringLiteral("doc.on.doc"), QStringLiteral("\u2750"), pal.ink, 11, false)));
}

void ConnectAIPaneView::setContent(ConnectAIPaneModel::Content content)
{
    if (content == m_content)
        return;
    if (content.snippet != m_content.snippet) {
        m_copied = false;
        m_snippet->setText(content.snippet);
    }
    const bool clientsChanged = content.clients != m_content.clients;
    m_content = std::move(content);
    refreshCopyButton();
    if (clientsChanged)
        rebuildClients();
}

QPushButton* ConnectAIPaneView::revokeButton(const QString& clientID) const
{
    return findChild<QPushButton*>(QStringLiteral("agentDoorRevoke-") + clientID);
}

void ConnectAIPaneView::rebuildClients()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_clientsSection->setVisible(!m_content.clients.isEmpty());
    const QuietPal pal(m_scheme);
    bool first = true;
    int height = 0;
    for (const auto& client : m_content.clients) {
        if (!first) {
            auto* rule = new QFrame;
            rule->setObjectName(QStringLiteral("agentDoorRule"));
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background: %1;").arg(paneColor(pal.hairline)));
            m_rows->addWidget(rule);
            height += 1;
        }
        first = false;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("agentDoorRow-") + client.id);
        row->setMinimumHeight(52);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(16);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(8);
        nameRow->addWidget(paneLabel(client.displayName, 13, pal.ink, row));
        nameRow->addWidget(agentPill(pal, row));
        nameRow->addStretch(1);
        names->addLayout(nameRow);
        names->addWidget(paneLabel(client.statusLabel, 12, pal.faint, row));
        line->addLayout(names, 1);
        auto* revoke = new QPushButton(paneText("settings.second_brain.revoke_button", "Revoke"), row);
        revoke->setObjectName(QStringLiteral("agentDoorRevoke-") + client.id);
        revoke->setCursor(Qt::PointingHandCursor);
        revoke->setFixedHeight(28);
        revoke->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                             "border-radius: 6px; padding: 0 12px; font-size: 13px; font-weight: 500; }"
                                             "QPushButton:hover { background: %3; }")
                                  .arg(paneColor(pal.ink), paneColor(pal.keyline), paneColor(paneAlpha(pal.ink, 0.06))));
        const QString id = client.id;
        connect(revoke, &QPushButton::clicked, this, [this, id] {
            if (m_onRevoke)
                m_onRevoke(id);
        });
        line->addWidget(revoke, 0, Qt::AlignVCenter);
        m_rows->addWidget(row);
        height += std::max(row->minimumHeight(), row->sizeHint().height());
    }
    // As tall as its rows, up to 320 points; more rows scroll inside the card.
    // The card is fixed to it too: a wrapped help line above would otherwise let the section squeeze it.
    m_rowsScroll->setFixedHeight(std::min(320, height));
    m_rowsScroll->parentWidget()->setFixedHeight(std::min(320, height) + 2);
}

QWidget* makeAgentDoorPane(QWidget* parent)
{
    SecondBrainDoorService& door = SecondBrainDoorService::shared();
    if (!door.isListening())
        return nullptr;
    QPointer<SecondBrainDoorService> service(&door);
    const auto content = [service] {
        const auto root = VaultLocation::root();
        const QString name = root ? QFileInfo(*root).fileName() : QString();
        return ConnectAIPaneModel::Content {service->agentPrompt(name),
            SecondBrainDoorClientRowPresentation::rows(service->registry(), QDateTime::currentDateTimeUtc())};
    };
    const ColorScheme scheme = parent ? QuietScrollBarStyle::schemeOf(parent->palette()) : ColorScheme::light;
    auto* pane = new ConnectAIPaneView(content(),
        [](const QString& snippet) {
            Pasteboard& pasteboard = Pasteboard::general();
            pasteboard.clearContents();
            pasteboard.setString(snippet);
        },
        [service](const QString& clientID) {
            if (service)
                service->deny(clientID);
        },
        scheme, parent);
    QObject::connect(&door, &SecondBrainDoorService::registryChanged, pane, [pane, service, content] {
        if (service)
            pane->setContent(content());
    });
    return pane;
}

} // namespace tollvane
