#include "settings/views/EmbeddingModelCard.h"

#include "design/L10n.h"
#include "semantic/EmbeddingEngine.h"
#include "semantic/EmbeddingModelDownload.h"
#include "settings/views/SettingsControlKit.h"
#include "settings/views/SettingsQuietViews.h"
#include "settings/views/SleekBrutalPalette.h"
#include "platform/settings/UserDefaults.h"

#include <QDir>
#include <QFileDialog>
#include "design/views/QuietViews.h"

#include <QHBoxLayout>
#include <QLocale>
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
    QLabel* title = Style::label(Style::text("settings.embedding.title", "Index by meaning"), 12, QFont::DemiBold,
        Pal::color(pal.softHex), this);
    title->setContentsMargins(4, 0, 0, 0);
    section->addWidget(title);
    auto* card = new SBGroup(scheme, this);
    auto* row = new QWidget(card);
    // The buttons go under the text where the card is narrow (beside a panel).
    auto* line = new QuietStackingRow(row);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_need = Style::label(QString(), 13, QFont::Normal, Pal::color(pal.inkHex), row);
    m_need->setWordWrap(true);
    m_need->setMinimumWidth(Style::textBesideControls);
    texts->addWidget(m_need);
    m_state = Style::label(QString(), 12, QFont::Normal, Pal::color(pal.softHex), row);
    m_state->setObjectName(QStringLiteral("embeddingModelState"));
    m_state->setWordWrap(true);
    texts->addWidget(m_state);
    line->addLayout(texts, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    m_action = new QPushButton(row);
    m_action->setObjectName(QStringLiteral("embeddingModelAction"));
    buttons->addWidget(m_action, 0, Qt::AlignLeft);
    m_choose = new QPushButton(Style::text("settings.embedding.choose", "Choose file…"), row);
    m_choose->setObjectName(QStringLiteral("embeddingModelChoose"));
    buttons->addWidget(m_choose, 0, Qt::AlignLeft);
    buttons->addStretch(1);
    line->addLayout(buttons);
    card->addRow(row);
    section->addWidget(card);
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_offer.isRunning())
            m_offer.cancel();
        else
            m_offer.start();
    });
    connect(m_choose, &QPushButton::clicked, this, [this] {
        std::optional<QString> path;
        if (pickFile) {
            path = pickFile();
        } else {
            const QString picked = QFileDialog::getOpenFileName(window(),
                Style::text("settings.embedding.choose_title", "Choose an embedding model"), QDir::homePath(),
                Style::text("settings.embedding.choose_filter", "GGUF models (*.gguf)"));
            if (!picked.isEmpty())
                path = picked;
        }
        if (path)
            m_offer.choose(*path);
    });
    connect(&m_offer, &EmbeddingModelOffer::changed, this, &EmbeddingModelCard::refresh);
    refresh();
}

QString EmbeddingModelCard::megabytes(quint64 bytes)
{
    const double mb = double(bytes) / (1024.0 * 1024.0);
    return mb < 10 ? QLocale().toString(mb, 'f', 1) + QStringLiteral(" MB")
                   : QLocale().toString(qint64(mb + 0.5)) + QStringLiteral(" MB");
}

void EmbeddingModelCard::refresh()
{
    const bool canDownload = m_offer.canDownload();
    m_need->setText(m_offer.isInstalled()
            ? Style::text("settings.embedding.has_model",
                "The notes are indexed by what they mean, not only by their words, with the embedding model on this "
                "computer, offline.")
            : canDownload
            ? L10n::format(Style::text("settings.embedding.needs",
                               "Keeping an index of the notes by what they mean, not only by their words, needs the "
                               "embedding model (%@). It downloads once into Tollvane's model folder and then works "
                               "offline."),
                  {megabytes(EmbeddingModelDownload::pinnedBytes(UserDefaults::standard()))})
            : Style::text("settings.embedding.needs_file",
                "Keeping an index of the notes by what they mean, not only by their words, needs an embedding model: "
                "a GGUF sentence-encoder file. Choose one you have; it is copied into Tollvane's model folder and "
                "works offline."));
    const std::optional<EmbeddingModelCheck>& chosen = m_offer.chosen();
    if (m_offer.isInstalled()) {
        QString text = Style::text("settings.embedding.installed", "Installed. The notes' index by meaning is kept up to date.");
        if (chosen && !chosen->refusal)
            text = L10n::format(Style::text("settings.embedding.chosen",
                                    "Installed the model you chose (%@, vectors of %d components). The notes' index "
                                    "by meaning is kept up to date."),
                {megabytes(quint64(chosen->bytes)), qint64(chosen->width)});
        m_state->setText(text);
        m_action->setVisible(false);
        m_choose->setVisible(false);
        return;
    }
    m_choose->setVisible(!m_offer.isRunning());
    m_choose->setEnabled(!m_offer.isChecking());
    m_action->setVisible(canDownload || m_offer.isRunning());
    if (m_offer.isChecking()) {
        m_state->setText(Style::text("settings.embedding.checking", "Checking the file…"));
        m_action->setEnabled(false);
        return;
    }
    m_action->setEnabled(true);
    if (m_offer.isRunning()) {
        m_state->setText(L10n::format(Style::text("settings.embedding.downloading", "Downloading… %d%%"),
            {qint64(m_offer.percent())}));
        m_action->setText(Style::text("settings.embedding.cancel", "Cancel"));
    } else if (chosen && chosen->refusal) {
        m_state->setText(L10n::format(Style::text("settings.embedding.refused", "That file cannot be used: %@."),
            {*chosen->refusal}));
        m_action->setText(Style::text("settings.embedding.download", "Download"));
    } else if (const auto& failure = m_offer.failure()) {
        m_state->setText(L10n::format(Style::text("settings.embedding.failed", "Download failed: %@."), {*failure}));
        m_action->setText(Style::text("settings.embedding.retry", "Retry"));
    } else if (m_offer.wasCancelled()) {
        m_state->setText(Style::text("settings.embedding.cancelled",
            "Download stopped. The part fetched so far is kept, and Download carries on from there."));
        m_action->setText(Style::text("settings.embedding.download", "Download"));
    } else {
        m_state->setText(Style::text(
            "settings.embedding.missing", "Not installed yet: notes are indexed by their words only until it is."));
        m_action->setText(Style::text("settings.embedding.download", "Download"));
    }
}

} // namespace tollvane
