#include "settings/views/EmbeddingModelCard.h"

#include "design/L10n.h"
#include "semantic/EmbeddingEngine.h"
#include "semantic/EmbeddingModelDownload.h"
#include "settings/views/SettingsControlKit.h"
#include "settings/views/SettingsQuietViews.h"
#include "settings/views/SleekBrutalPalette.h"
#include "platform/settings/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

using Pal = SleekBrutalPalette;
using Style = SettingsQuietStyle;

EmbeddingModelCard::EmbeddingModelCard(ColorScheme scheme, EmbeddingModelOffer& offer, QWidget* parent)
    : QWidget(parent)
    , m_offer(offer)
{
    setObjectName(QStringLiteral("embeddingModelCard"));
    const Pal& pal = Pal::of(scheme);
    auto* section = new QVBoxLayout(this);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    QLabel* title = Style::label(Style::text("settings.embedding.title", "Search by meaning"), 12, QFont::DemiBold,
        Pal::color(pal.softHex), this);
    title->setContentsMargins(4, 0, 0, 0);
    section->addWidget(title);
    auto* card = new SBGroup(scheme, this);
    auto* row = new QWidget(card);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const qint64 megabytes = qint64(EmbeddingModelDownload::pinnedBytes(UserDefaults::standard()) / (1024 * 1024));
    QLabel* need = Style::label(L10n::format(Style::text("settings.embedding.needs",
                                                 "Finding notes by what they mean, not only by their words, needs the "
                                                 "embedding model (%d MB). It downloads once into Tollvane's model "
                                                 "folder and then works offline."),
                                    {megabytes}),
        13, QFont::Normal, Pal::color(pal.inkHex), row);
    need->setWordWrap(true);
    texts->addWidget(need);
    m_state = Style::label(QString(), 12, QFont::Normal, Pal::color(pal.softHex), row);
    m_state->setObjectName(QStringLiteral("embeddingModelState"));
    m_state->setWordWrap(true);
    texts->addWidget(m_state);
    line->addLayout(texts, 1);
    m_action = new QPushButton(row);
    m_action->setObjectName(QStringLiteral("embeddingModelAction"));
    line->addWidget(m_action, 0, Qt::AlignTop);
    card->addRow(row);
    section->addWidget(card);
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_offer.isRunning())
            m_offer.cancel();
        else
            m_offer.start();
    });
    connect(&m_offer, &EmbeddingModelOffer::changed, this, &EmbeddingModelCard::refresh);
    refresh();
}

void EmbeddingModelCard::refresh()
{
    if (m_offer.isInstalled()) {
        m_state->setText(Style::text("settings.embedding.installed", "Installed. Notes are searched by meaning."));
        m_action->setVisible(false);
        return;
    }
    m_action->setVisible(true);
    if (m_offer.isRunning()) {
        m_state->setText(L10n::format(Style::text("settings.embedding.downloading", "Downloading… %d%%"),
            {qint64(m_offer.percent())}));
        m_action->setText(Style::text("settings.embedding.cancel", "Cancel"));
    } else if (const auto& failure = m_offer.failure()) {
        m_state->setText(L10n::format(Style::text("settings.embedding.failed", "Download failed: %@."), {*failure}));
        m_action->setText(Style::text("settings.embedding.retry", "Retry"));
    } else {
        m_state->setText(Style::text(
            "settings.embedding.missing", "Not downloaded yet: notes are found by their words only until it is."));
        m_action->setText(Style::text("settings.embedding.download", "Download"));
    }
}

} // namespace tollvane
