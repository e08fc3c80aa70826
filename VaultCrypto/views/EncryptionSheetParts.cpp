#include "VaultCrypto/views/EncryptionSheetParts.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "VaultCrypto/views/VaultTwinConflictPanel.h"
#include "design/Brand.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "platform/crypto/SecureBytes.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QLabel* sheetLabel(const QString& text, const QColor& color, int pixels, QFont::Weight weight)
{
    auto* l = new QLabel(text);
    QFont font = l->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

constexpr int kPhraseRowHeight = 22;
constexpr int kPhrasePadding = 12;

} // namespace

QLabel* EncryptionSheetParts::title(const QString& text, ColorScheme scheme)
{
    return sheetLabel(text, QuietPal(scheme).ink, 15, QFont::DemiBold);
}

QLabel* EncryptionSheetParts::body(const QString& text, ColorScheme scheme)
{
    return sheetLabel(text, QuietPal(scheme).soft, 13, QFont::Normal);
}

QLabel* EncryptionSheetParts::caption(const QString& text, const QColor& color)
{
    return sheetLabel(text, color, 11, QFont::Normal);
}

QPushButton* EncryptionSheetParts::cancelButton()
{
    return new QPushButton(L10n::string(QStringLiteral("settings.support.cancel_button"), QStringLiteral("Settings"),
        QStringLiteral("Cancel")));
}

QWidget* EncryptionSheetParts::buttonRow(const QList<QPushButton*>& buttons, bool leadingCancel)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (!leadingCancel)
        layout->addStretch(1);
    for (int i = 0; i < buttons.size(); ++i) {
        layout->addWidget(buttons[i]);
        if (leadingCancel && i == 0 && buttons.size() > 1)
            layout->addStretch(1);
        buttons[i]->setAutoDefault(false);
    }
    if (!buttons.isEmpty())
        buttons.last()->setDefault(true);
    return row;
}

QProgressBar* EncryptionSheetParts::progressBar()
{
    auto* bar = new QProgressBar;
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    return bar;
}

QWidget* EncryptionSheetParts::page(int spacing, QVBoxLayout** column)
{
    auto* page = new QWidget;
    *column = new QVBoxLayout(page);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(spacing);
    (*column)->setAlignment(Qt::AlignTop);
    return page;
}

EncryptionSheetPages::EncryptionSheetPages(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void EncryptionSheetPages::addWidget(QWidget* page)
{
    m_pages << page;
    layout()->addWidget(page);
    page->setVisible(m_pages.size() - 1 == m_current);
}

void EncryptionSheetPages::setCurrentIndex(int index)
{
    m_current = index;
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setVisible(i == index);
}

EncryptionSheetPages* EncryptionSheetParts::frame(QDialog* sheet, ColorScheme scheme)
{
    QPalette palette = quietWidgetPalette(scheme);
    palette.setColor(QPalette::Window, QuietPal(scheme).panel);
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
    sheet->setModal(true);
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* pages = new EncryptionSheetPages;
    pages->setFixedWidth(412);
    outer->addWidget(pages);
    return pages;
}

bool EncryptionSheetParts::showPage(EncryptionSheetPages* pages, int index)
{
    const bool moved = pages->currentIndex() != index;
    pages->setCurrentIndex(index);
    return moved;
}

QWidget* EncryptionSheetParts::completeHeading(const QString& text, ColorScheme scheme, bool openLock)
{
    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new VaultPadlockGlyph(Brand::mint(), 16, nullptr, openLock));
    row->addWidget(title(text, scheme), 1);
    return heading;
}

void EncryptionSheetParts::syncTwinPanel(VaultTwinConflictPanel*& panel,
    const std::optional<vaultcrypto::VaultTwinConflictRecovery::Offer>& offer, const QString& vaultRoot,
    const SecureBytes* masterKey, ColorScheme scheme, QVBoxLayout* failedColumn)
{
    const bool wanted = offer && masterKey;
    if (!wanted && panel) {
        panel->deleteLater();
        panel = nullptr;
    }
    if (wanted && !panel) {
        panel = new VaultTwinConflictPanel(*offer, vaultRoot, *masterKey, scheme);
        failedColumn->insertWidget(2, panel);
    }
}

EncryptionStrengthMeter::EncryptionStrengthMeter(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("encryptionStrength"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    m_label = EncryptionSheetParts::caption(QString(), QuietPal(scheme).soft);
    m_label->setWordWrap(false);
    m_label->setFixedWidth(52);
    row->addWidget(m_label);
    setFixedHeight(18);
}

int EncryptionStrengthMeter::filledBars(const vaultcrypto::VaultPasswordStrength& strength)
{
    return strength.meetsMinimum ? int(strength.rating) : 0;
}

QString EncryptionStrengthMeter::strengthLabel(const vaultcrypto::VaultPasswordStrength& strength)
{
    using R = vaultcrypto::VaultPasswordStrength::Rating;
    if (!strength.meetsMinimum)
        return {};
    switch (strength.rating) {
    case R::weak: return VaultUnlockCopy::encryption("encryption.strength.weak", "Weak");
    case R::fair: return VaultUnlockCopy::encryption("encryption.strength.fair", "Fair");
    case R::good: return VaultUnlockCopy::encryption("encryption.strength.good", "Good");
    case R::strong: return VaultUnlockCopy::encryption("encryption.strength.strong", "Strong");
    case R::tooShort: break;
    }
    return {};
}

void EncryptionStrengthMeter::setStrength(const vaultcrypto::VaultPasswordStrength& strength)
{
    using R = vaultcrypto::VaultPasswordStrength::Rating;
    m_filled = filledBars(strength);
    m_fill = strength.rating == R::weak ? Brand::coral() : strength.rating == R::fair ? Brand::yellow() : Brand::mint();
    m_label->setText(strengthLabel(strength));
    update();
}

QString EncryptionStrengthMeter::label() const
{
    return m_label->text();
}

void EncryptionStrengthMeter::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double barsWidth = width() - 52 - 8;
    const double each = (barsWidth - 3 * 4) / 4;
    const double y = (height() - 5) / 2.0;
    for (int i = 0; i < 4; ++i) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(i * (each + 4), y, each, 5), 2, 2);
        p.fillPath(bar, i < m_filled ? m_fill : pal.keyline);
    }
}

RecoveryPhraseGrid::RecoveryPhraseGrid(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("recoveryPhraseGrid"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

RecoveryPhraseGrid::~RecoveryPhraseGrid()
{
    clearWords();
}

void RecoveryPhraseGrid::setWords(const QStringList& words)
{
    clearWords();
    m_words = words;
    updateGeometry();
    update();
}

void RecoveryPhraseGrid::clearWords()
{
    for (QString& word : m_words)
        secureWipe(word);
    m_words.clear();
    update();
}

QSize RecoveryPhraseGrid::sizeHint() const
{
    const int rows = (int(m_words.size()) + 2) / 3;
    return {412, 2 * kPhrasePadding + std::max(1, rows) * kPhraseRowHeight - 8 + (rows > 0 ? 0 : 8)};
}

void RecoveryPhraseGrid::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(frame, pal.canvas);
    p.setPen(QPen(pal.keyline, 1));
    p.drawPath(frame);
    QFont number = font();
    number.setPixelSize(11);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    const double column = (width() - 2.0 * kPhrasePadding) / 3.0;
    for (int i = 0; i < m_words.size(); ++i) {
        const double x = kPhrasePadding + (i % 3) * column;
        const double y = kPhrasePadding + (i / 3) * kPhraseRowHeight;
        const QString label = QStringLiteral("%1.").arg(i + 1);
        p.setFont(number);
        p.setPen(pal.soft);
        const QRectF numberBox(x, y, 22, 14);
        p.drawText(numberBox, Qt::AlignLeft | Qt::AlignVCenter, label);
        p.setFont(mono);
        p.setPen(pal.ink);
        p.drawText(QRectF(x + 22 + 6 - 6, y, column - 22, 14), Qt::AlignLeft | Qt::AlignVCenter, m_words[i]);
    }
}

} // namespace tollvane
