#include "VaultCrypto/views/RecoveryPhraseUnlockView.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "VaultCrypto/views/VaultUnlockCard.h"
#include "design/QuietPal.h"
#include "foundation/OffMainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "packages/TollvaneVaultCrypto/VaultPasswordStrength.h"
#include "packages/TollvaneVaultCrypto/VaultRecoveryUnlock.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tollvane {

using vaultcrypto::VaultRecoveryUnlock;

namespace {

// The phrase editor's frame: chrome fill, a border yellow while the editor has focus, the keyline otherwise.
class PhraseFrame : public QWidget {
public:
    PhraseFrame(QPlainTextEdit* editor, ColorScheme scheme, QWidget* parent)
        : QWidget(parent)
        , m_editor(editor)
        , m_scheme(scheme)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(editor);
        setMinimumHeight(72);
        setMaximumHeight(96);
        setMaximumWidth(320);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(shape, pal.chrome);
        p.setPen(QPen(m_editor->hasFocus() ? pal.yellow : pal.keyline, 1));
        p.drawPath(shape);
    }

private:
    QPlainTextEdit* m_editor;
    ColorScheme m_scheme;
};

// Return in the phrase editor submits instead of breaking the line (a phrase is typed on one line or many, and
// the words are split at any white space either way); Shift+Return still breaks it.
class ReturnSubmits : public QObject {
public:
    ReturnSubmits(std::function<void()> submit, std::function<void()> focusChanged, QObject* parent)
        : QObject(parent)
        , m_submit(std::move(submit))
        , m_focusChanged(std::move(focusChanged))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            m_focusChanged();
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            m_submit();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_submit;
    std::function<void()> m_focusChanged;
};

} // namespace

RecoveryPhraseUnlockView::RecoveryPhraseUnlockView(QString vaultRoot, std::function<void()> onRecovered,
    std::function<void()> onCancel, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_vaultRoot(std::move(vaultRoot))
    , m_onRecovered(std::move(onRecovered))
    , m_onCancel(std::move(onCancel))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("recoveryPhraseUnlock"));
    setFocusPolicy(Qt::ClickFocus);
    auto* content = new QWidget;
    m_steps = new QStackedLayout(content);
    m_steps->addWidget(makePhraseStep(scheme));
    m_steps->addWidget(makeNewPasswordStep(scheme));
    VaultUnlockCard::install(this, content, 400, scheme);
    applyState();
}

QWidget* RecoveryPhraseUnlockView::makePhraseStep(ColorScheme scheme)
{
    auto* page = new QWidget;
    auto* column = VaultUnlockCard::column(page, 16);
    column->addWidget(VaultUnlockCard::title(VaultUnlockCopy::recoveryTitle(), scheme), 0, Qt::AlignHCenter);
    column->addWidget(VaultUnlockCard::body(VaultUnlockCopy::recoveryBody(), 320, scheme), 0, Qt::AlignHCenter);
    m_phrase = new QPlainTextEdit;
    m_phrase->setObjectName(QStringLiteral("recoveryPhrase"));
    m_phrase->setFrameShape(QFrame::NoFrame);
    m_phrase->setTabChangesFocus(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    m_phrase->setFont(mono);
    QPalette palette = m_phrase->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, QuietPal(scheme).ink);
    m_phrase->setPalette(palette);
    m_phrase->viewport()->setAutoFillBackground(false);
    m_phraseFrame = new PhraseFrame(m_phrase, scheme, page);
    m_phrase->installEventFilter(new ReturnSubmits(
        [this] { submitPhrase(); }, [frame = m_phraseFrame] { frame->update(); }, m_phrase));
    m_phraseFrame->setMinimumWidth(320);
    column->addWidget(m_phraseFrame, 0, Qt::AlignHCenter);
    connect(m_phrase, &QPlainTextEdit::textChanged, this, &RecoveryPhraseUnlockView::applyState);
    m_phraseError = VaultUnlockCard::errorLine(300, scheme);
    column->addWidget(m_phraseError, 0, Qt::AlignHCenter);
    m_phraseSpinner = new VaultSpinner(scheme, 14);
    m_unlock = new VaultQuietPrimaryButton(VaultUnlockCopy::recoveryUnlockButton(), scheme);
    connect(m_unlock, &QPushButton::clicked, this, &RecoveryPhraseUnlockView::submitPhrase);
    column->addLayout(VaultUnlockCard::buttonRow(m_phraseSpinner, m_unlock), 0);
    m_back = vaultQuietLinkButton(VaultUnlockCopy::recoveryBackButton(), scheme);
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (!m_working && m_onCancel)
            m_onCancel();
    });
    column->addWidget(m_back, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* RecoveryPhraseUnlockView::makeNewPasswordStep(ColorScheme scheme)
{
    auto* page = new QWidget;
    auto* column = VaultUnlockCard::column(page, 16);
    column->addWidget(VaultUnlockCard::title(VaultUnlockCopy::newPasswordTitle(), scheme), 0, Qt::AlignHCenter);
    column->addWidget(VaultUnlockCard::body(VaultUnlockCopy::newPasswordBody(), 320, scheme), 0, Qt::AlignHCenter);
    m_newPassword = new VaultQuietField(scheme);
    m_newPassword->setObjectName(QStringLiteral("newPassword"));
    m_newPassword->setEchoMode(QLineEdit::Password);
    m_newPassword->setPlaceholderText(VaultUnlockCopy::password());
    m_newPassword->setMaximumWidth(280);
    m_newPassword->setMinimumWidth(280);
    connect(m_newPassword, &QLineEdit::textChanged, this, &RecoveryPhraseUnlockView::applyState);
    connect(m_newPassword, &QLineEdit::returnPressed, this, &RecoveryPhraseUnlockView::savePassword);
    column->addWidget(m_newPassword, 0, Qt::AlignHCenter);
    m_passwordError = VaultUnlockCard::errorLine(300, scheme);
    column->addWidget(m_passwordError, 0, Qt::AlignHCenter);
    m_passwordSpinner = new VaultSpinner(scheme, 14);
    m_save = new VaultQuietPrimaryButton(VaultUnlockCopy::savePasswordButton(), scheme);
    connect(m_save, &QPushButton::clicked, this, &RecoveryPhraseUnlockView::savePassword);
    column->addLayout(VaultUnlockCard::buttonRow(m_passwordSpinner, m_save), 0);
    column->addStretch(1);
    return page;
}

QPushButton* RecoveryPhraseUnlockView::unlockButton() const
{
    return m_unlock;
}

QPushButton* RecoveryPhraseUnlockView::saveButton() const
{
    return m_save;
}

bool RecoveryPhraseUnlockView::phraseIsEmpty() const
{
    return m_phrase->toPlainText().trimmed().isEmpty();
}

void RecoveryPhraseUnlockView::setError(const std::optional<QString>& text)
{
    m_errorText = text;
    applyState();
}

void RecoveryPhraseUnlockView::applyState()
{
    const bool phraseStep = m_step == Step::phrase;
    m_steps->setCurrentIndex(phraseStep ? 0 : 1);
    m_phrase->setReadOnly(m_working);
    m_phrase->setEnabled(!m_working);
    m_unlock->setEnabled(!m_working && !phraseIsEmpty());
    m_back->setEnabled(!m_working);
    m_newPassword->setEnabled(!m_working);
    m_save->setEnabled(!m_working && vaultcrypto::VaultPasswordStrength::evaluate(m_newPassword->text()).meetsMinimum);
    m_phraseSpinner->setVisible(m_working && phraseStep);
    m_passwordSpinner->setVisible(m_working && !phraseStep);
    QLabel* error = phraseStep ? m_phraseError : m_passwordError;
    QLabel* other = phraseStep ? m_passwordError : m_phraseError;
    error->setText(m_errorText.value_or(QString()));
    error->setVisible(m_errorText.has_value());
    other->setVisible(false);
    m_phraseFrame->update();
}

void RecoveryPhraseUnlockView::submitPhrase()
{
    if (m_step != Step::phrase || phraseIsEmpty() || m_working)
        return;
    m_errorText.reset();
    // The inputs are disabled while the job runs; the keyboard waits on the view, not on the next button.
    if (m_phrase->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_working = true;
    applyState();
    // The phrase leaves the editor as bytes that wipe themselves, as the password does; the editor forgets the
    // steps it took to type it.
    QString typed = m_phrase->toPlainText();
    QByteArray utf8 = typed.toUtf8();
    secureWipe(typed);
    SecureBytes phrase(utf8);
    secureWipe(utf8.data(), std::size_t(utf8.size()));
    m_phrase->document()->clearUndoRedoStacks();
    using Checked = std::pair<std::optional<VaultRecoveryUnlock::Outcome>, bool>;
    OffMainThread::onPool<Checked>(
        this,
        [phrase = std::move(phrase), root = m_vaultRoot] {
            auto outcome = VaultRecoveryUnlock::recoverInVault(phrase, root);
            const bool sealedNotes = !outcome && VaultRecoveryUnlock::holdsSealedNote(root);
            return Checked {std::move(outcome), sealedNotes};
        },
        [this](Checked checked) {
            m_working = false;
            std::optional<VaultRecoveryUnlock::Outcome>& outcome = checked.first;
            if (!outcome) {
                m_errorText
                    = checked.second ? VaultUnlockCopy::noNoteToVerifyWith() : VaultUnlockCopy::nothingToVerify();
            } else if (outcome->kind == VaultRecoveryUnlock::Outcome::Case::recovered) {
                m_errorText.reset();
                m_newPassword->clear();
                clearPhrase();
                m_key = std::move(outcome->key);
                m_step = Step::newPassword;
            } else if (outcome->kind == VaultRecoveryUnlock::Outcome::Case::unknownWord) {
                m_errorText = VaultUnlockCopy::unknownWord(outcome->word);
            } else {
                m_errorText = VaultUnlockCopy::wrongPhrase();
            }
            applyState();
            if (hasFocus())
                (m_step == Step::phrase ? static_cast<QWidget*>(m_phrase) : m_newPassword)->setFocus(Qt::OtherFocusReason);
            emit workFinished();
        });
}

void RecoveryPhraseUnlockView::clearPhrase()
{
    m_phrase->clear();
    m_phrase->document()->clearUndoRedoStacks();
}

void RecoveryPhraseUnlockView::savePassword()
{
    if (m_step != Step::newPassword || m_working
        || !vaultcrypto::VaultPasswordStrength::evaluate(m_newPassword->text()).meetsMinimum)
        return;
    m_errorText.reset();
    if (m_newPassword->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_working = true;
    applyState();
    QByteArray utf8 = m_newPassword->text().toUtf8();
    SecureBytes password(utf8);
    secureWipe(utf8.data(), std::size_t(utf8.size()));
    OffMainThread::onPool<bool>(
        this,
        [key = m_key, password, root = m_vaultRoot] {
            using namespace vaultcrypto;
            const auto wrapped
                = VaultMasterKey::wrap(key, password.view(), {}, VaultKDFParams::current(), VaultKDFFloor::production());
            if (!wrapped)
                return false;
            if (!VaultKeyFile::write(wrapped.value(), root))
                return false;
            // Only now: a vault is never left unlocked with a key file the new password cannot open.
            VaultCryptoSession::unlock(key, root);
            return true;
        },
        [this](bool saved) {
            m_working = false;
            if (saved) {
                m_newPassword->clear();
                m_key.clear();
                applyState();
                emit workFinished();
                if (m_onRecovered)
                    m_onRecovered();
                return;
            }
            m_errorText = VaultUnlockCopy::failedBody();
            applyState();
            if (hasFocus())
                m_newPassword->setFocus(Qt::OtherFocusReason);
            emit workFinished();
        });
}

} // namespace tollvane
