#include "window/chrome/views/ShellStatusBarView.h"

#include "design/L10n.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "window/chrome/views/ChromePaint.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tollvane {

namespace {

QString lib(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

const QString kDot = QStringLiteral("·");

} // namespace

ShellStatusBarView::ShellStatusBarView(Texts texts, QWidget* parent)
    : QWidget(parent)
    , m_texts(std::move(texts))
{
    setFixedHeight(26);
    m_ticker.setInterval(30000);
    connect(&m_ticker, &QTimer::timeout, this, [this] { setNow(QDateTime::currentDateTimeUtc()); });
    m_ticker.start();
}

void ShellStatusBarView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

void ShellStatusBarView::setNoteCount(int count)
{
    m_noteCount = count;
    update();
}

void ShellStatusBarView::setLastSynced(const std::optional<QDateTime>& lastSynced)
{
    m_lastSynced = lastSynced;
    update();
}

void ShellStatusBarView::setVaultGone(bool gone)
{
    m_vaultGone = gone;
    update();
}

void ShellStatusBarView::setWhisperModelID(const QString& id)
{
    m_whisperModelID = id;
    update();
}

void ShellStatusBarView::setTranscriptionEngine(const QString& engine)
{
    m_engine = engine;
    update();
}

void ShellStatusBarView::setKlavonModelReady(bool ready)
{
    m_klavonReady = ready;
    update();
}

void ShellStatusBarView::setPackagedRecognizer(const std::optional<QString>& name)
{
    m_packagedRecognizer = name;
    update();
}

void ShellStatusBarView::setAgents(int approvedAgentCount, bool secondBrainEnabled)
{
    m_agents = approvedAgentCount;
    m_secondBrain = secondBrainEnabled;
    update();
}

void ShellStatusBarView::setNow(const QDateTime& now)
{
    m_now = now;
    update();
}

QString ShellStatusBarView::engineLabel() const
{
    const bool klavon = ShellStatusBar::klavonEngineInUse(m_engine, m_klavonReady);
    if (!klavon && m_packagedRecognizer)
        return *m_packagedRecognizer;
    return ShellStatusBar::modelLabel(
        m_whisperModelID, ShellStatusBar::klavonEngineInUse(m_engine, m_klavonReady));
}

QString ShellStatusBarView::engineTooltip() const
{
    return lib("library.transcription_engine.applies_to", "Dictation and meetings use this engine.");
}

QStringList ShellStatusBarView::texts() const
{
    QStringList out;
    // One note reads in the singular, as the footer's counts do. Before the first scan has read the vault, no
    // notes means none counted yet, not an empty vault.
    if (m_vaultGone)
        out << lib("library.status.vault_gone", "Vault folder not found");
    else if (!m_lastSynced && m_noteCount == 0)
        out << lib("library.status.counting_notes", "Counting notes…");
    else
        out << (m_noteCount == 1 ? lib("library.card.notes_count_one", "1 note")
                                 : L10n::format(lib("library.card.notes_count", "%d notes"), {qint64(m_noteCount)}));
    if (!m_vaultGone)
        out << kDot << (m_lastSynced ? m_texts.vaultSynced(ShellStatusBar::age(*m_lastSynced, m_now))
                         : lib("library.status.vault_not_scanned", "Vault not scanned yet"));
    const auto items = ShellStatusBar::rightItems(engineLabel(), m_agents, m_secondBrain);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out << kDot;
        if (items[i].kind == ShellStatusBar::RightItem::Kind::localMode)
            out << lib("library.status.local_mode", "Local mode") << kDot << items[i].model;
        else
            out << m_texts.agentsConnected(items[i].count);
    }
    return out;
}

void ShellStatusBarView::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.chrome);
    p.fillRect(QRectF(0, 0, width(), 1), pal.hairline);
    const QFont f = ChromePaint::systemFont(11.5);
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(pal.faint);
    const QStringList all = texts();
    // Left: count, dot, sync text. Right (after a spacer of at least 10): the rest.
    double x = 12;
    const auto draw = [&](const QString& t) {
        const double w = fm.horizontalAdvance(t);
        p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, t);
        const QRectF box(x, 0, w, height());
        x += w + 10;
        return box;
    };
    // A gone vault has one text on the left, in place of the three.
    const qsizetype left = m_vaultGone ? 1 : 3;
    for (qsizetype i = 0; i < left; ++i) {
        const QRectF box = draw(all[i]);
        if (i == 0)
            m_countRect = box;
    }
    double rightWidth = 0;
    for (qsizetype i = left; i < all.size(); ++i)
        rightWidth += fm.horizontalAdvance(all[i]) + 10;
    rightWidth += 6 + 5; // the local-mode dot
    x = std::max(x, width() - 12 - rightWidth + 10);
    for (qsizetype i = left; i < all.size(); ++i) {
        if (all[i] == lib("library.status.local_mode", "Local mode")) {
            p.setBrush(QuietPal(m_scheme).mint);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(x, height() / 2.0 - 3, 6, 6));
            p.setPen(pal.faint);
            x += 6 + 5;
        }
        const QRectF box = draw(all[i]);
        if (all[i] == engineLabel())
            m_engineRect = box;
    }
}

bool ShellStatusBarView::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        if (m_engineRect.contains(help->pos()))
            QToolTip::showText(help->globalPos(), engineTooltip(), this);
        else if (m_countRect.contains(help->pos()) && m_lastSynced && !m_vaultGone)
            QToolTip::showText(help->globalPos(), ShellStatusBar::noteCountHelp(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

} // namespace tollvane
