#include "onboarding/views/OnboardingPages.h"
#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/views/QuietViews.h"
#include "onboarding/DisclosureCopy.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/views/OnboardingChrome.h"
#include "speech/LanguageCatalog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using Glyph = OnboardingGlyph::Kind;

QString t(const char* key, const char* defaultText)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Onboarding"), QString::fromUtf8(defaultText));
}

QString formatted(const char* key, const char* defaultText, const QString& value)
{
    return L10n::format(t(key, defaultText), {value});
}

void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        else if (QLayout* inner = item->layout())
            clear(inner);
        delete item;
    }
}

QLabel* title(const QString& text, ColorScheme scheme, qreal size = 21)
{
    return onboardingLabel(text, size, QFont::Black, Pal(scheme).ink);
}

QLabel* subtitle(const QString& text, ColorScheme scheme, qreal size = 13)
{
    return onboardingLabel(text, size, QFont::Normal, Pal(scheme).soft);
}

// A step's heading: the title over its wrapping subtitle, as every leading-aligned page opens.
void pageHeader(QVBoxLayout* layout, const QString& heading, const QString& line, ColorScheme scheme)
{
    layout->addWidget(title(heading, scheme));
    layout->addWidget(subtitle(line, scheme));
}

QLabel* caption(const QString& text, const QColor& color, qreal size = 11)
{
    return onboardingLabel(text, size, QFont::Normal, color);
}

QPushButton* smallButton(const QString& text, const char* objectName)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A plain text button in the given colour, as the flow's Back and skip.
QPushButton* textButton(const QString& text, const QColor& color, qreal size, const char* objectName)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font;
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 2px 0; color: %1; text-align: left; }").arg(color.name()));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A symbol and a text, 10 apart, vertically centred.
QWidget* statusRow(Glyph glyph, const QColor& color, const QString& text, ColorScheme scheme)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new OnboardingGlyph(glyph, color, 15), 0, Qt::AlignVCenter);
    QLabel* label = onboardingLabel(text, 13, QFont::Normal, Pal(scheme).ink);
    label->setObjectName(QStringLiteral("statusText"));
    layout->addWidget(label, 1);
    return row;
}

QLabel* link(
    const QString& text, const QUrl& url, ColorScheme scheme, const OnboardingPageHooks& hooks, qreal size = 11)
{
    // The rich-text reader colours a link from the application's palette when it reads the text, not from the
    // label's, so the colour goes in the markup.
    auto* label = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
            .arg(url.toString().toHtmlEscaped(), onboardingLinkColor(scheme).name(), text.toHtmlEscaped()));
    QFont font;
    font.setPixelSize(int(std::lround(size)));
    label->setFont(font);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label, [open = hooks.openURL](const QString& target) {
        if (open)
            open(QUrl(target));
    });
    return label;
}

QVBoxLayout* column(QWidget* page, int spacing, Qt::Alignment alignment = {})
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (alignment)
        layout->setAlignment(alignment);
    return layout;
}

QLabel* mascot(const OnboardingPageHooks& hooks, int size)
{
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("mascot"));
    label->setFixedSize(size + 4, size + 4);
    if (!hooks.mascot.isNull()) {
        // A hard shadow in ink at 15 %, 4 right and 4 down, under the picture.
        QPixmap canvas(size + 4, size + 4);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        const QPixmap scaled = hooks.mascot.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QImage shadow = scaled.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter sp(&shadow);
        sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor ink = Brand::ink();
        ink.setAlphaF(0.15);
        sp.fillRect(shadow.rect(), ink);
        sp.end();
        p.drawImage(4, 4, shadow);
        p.drawPixmap(0, 0, scaled);
        p.end();
        label->setPixmap(canvas);
    }
    return label;
}

// --- welcome

class WelcomePage final : public OnboardingPage {
public:
    WelcomePage(ColorScheme scheme, const OnboardingPageHooks& hooks)
    {
        QVBoxLayout* layout = column(this, 18, Qt::AlignHCenter);
        layout->addSpacing(24);
        layout->addWidget(mascot(hooks, 120), 0, Qt::AlignHCenter);
        QLabel* heading = title(t("onboarding.welcome.title", "Meet Tollvane"), scheme, 24);
        heading->setAlignment(Qt::AlignHCenter);
        layout->addWidget(heading);
        QLabel* line = subtitle(t("onboarding.welcome.subtitle",
                                    "Hold a key, talk it out, and Tollvane turns your words into clean, organized "
                                    "notes, automatically."),
            scheme, 14);
        line->setAlignment(Qt::AlignHCenter);
        layout->addWidget(line);
        layout->addStretch(1);
    }
};

// --- language

class LanguagePage final : public OnboardingPage {
public:
    LanguagePage(OnboardingFlow& flow, ColorScheme scheme)
        : m_flow(flow)
        , m_scheme(scheme)
    {
        QVBoxLayout* layout = column(this, 14);
        pageHeader(layout, t("onboarding.language.title", "Choose your language"),
            t("onboarding.language.subtitle",
                "This sets Tollvane's interface language. Dictation is English only for now. "
                "You can change your interface language later in Settings."),
            scheme);
        m_cards = new QVBoxLayout;
        m_cards->setSpacing(10);
        layout->addLayout(m_cards);
        layout->addStretch(1);
        sync();
    }
    void sync() override
    {
        clear(m_cards);
        const Pal pal(m_scheme);
        for (const LanguageCatalog::Entry& entry : LanguageCatalog::entries()) {
            auto* card = new OnboardingCard(m_scheme, 12);
            card->setObjectName(QStringLiteral("languageCard.") + entry.code);
            card->setClickable(true);
            const bool selected = m_flow.selectedLanguage() == entry.code;
            card->row()->addWidget(new OnboardingGlyph(
                selected ? Glyph::radioOn : Glyph::radioOff, selected ? Brand::yellow() : pal.soft, 16));
            auto* names = new QVBoxLayout;
            names->setSpacing(2);
            names->addWidget(onboardingLabel(entry.nativeName, 13.5, QFont::Bold, pal.ink));
            if (entry.englishName != entry.nativeName)
                names->addWidget(caption(entry.englishName, pal.soft));
            card->row()->addLayout(names, 1);
            QObject::connect(
                card, &OnboardingCard::clicked, this, [this, code = entry.code] { m_flow.tapLanguage(code); });
            m_cards->addWidget(card);
        }
    }

private:
    OnboardingFlow& m_flow;
    ColorScheme m_scheme;
    QVBoxLayout* m_cards = nullptr;
};

// --- provisioning

class ProvisionPage final : public OnboardingPage {
public:
    ProvisionPage(OnboardingFlow& flow, ColorScheme scheme, const OnboardingPageHooks& hooks)
        : m_flow(flow)
        , m_scheme(scheme)
        , m_hooks(hooks)
    {
        const Pal pal(scheme);
        QVBoxLayout* layout = column(this, 14);
        pageHeader(layout, t("onboarding.provision_ai.title", "Pick your AI"),
            t("onboarding.provision_ai.subtitle",
                "This tidies up your dictation and organizes your notes. You can change it "
                "anytime in Settings."),
            scheme);
        m_cards = new QVBoxLayout;
        m_cards->setSpacing(10);
        layout->addLayout(m_cards);
        // The connect row: a yellow accent bar and the selected provider's block, indented 10.
        auto* connectRow = new QHBoxLayout;
        connectRow->setContentsMargins(10, 0, 0, 0);
        connectRow->setSpacing(10);
        auto* bar = new QWidget;
        bar->setFixedWidth(3);
        bar->setAutoFillBackground(true);
        QPalette barPalette = bar->palette();
        barPalette.setColor(QPalette::Window, Brand::yellow());
        bar->setPalette(barPalette);
        connectRow->addWidget(bar);
        m_connect = new QVBoxLayout;
        m_connect->setSpacing(8);
        connectRow->addLayout(m_connect, 1);
        layout->addLayout(connectRow);
        m_skip = textButton(t("onboarding.provision.skip_cleanup", "Skip for now"), pal.soft, 12.5, "skipCleanup");
        QObject::connect(m_skip, &QPushButton::clicked, this, [this] { m_flow.skipCleanup(); });
        layout->addWidget(m_skip);
        layout->addWidget(
            caption(L10n::string(QStringLiteral("onboarding.provision_ai.more_providers"), QStringLiteral("Onboarding"),
                        QStringLiteral("More providers, OpenRouter and Ollama among them, are in Settings.")),
                pal.soft, 10.5));
        layout->addWidget(caption(DisclosureCopy::onboardingAnalytics(), pal.soft, 10.5));
        layout->addStretch(1);
        sync();
    }

    void sync() override
    {
        // Rebuilt only when what it shows changed: a rebuild under the pointer would swallow a click.
        const QString signature = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                                      .arg(m_flow.cleanupProvider())
                                      .arg(m_flow.bundledLocalAvailable())
                                      .arg(int(m_flow.claudeStatus()))
                                      .arg(m_flow.claudeChecking())
                                      .arg(m_flow.codexConnected())
                                      .arg(m_flow.codexSigningIn())
                                      .arg(m_flow.codexError().value_or(QString()))
                                      .arg(m_flow.auth().isSignedIn())
                                      .arg(m_flow.auth().email().value_or(QString()));
        if (signature == m_signature)
            return;
        m_signature = signature;
        buildCards();
        buildConnect();
        m_skip->setVisible(!m_flow.provisionProviderConnected());
    }

private:
    void buildCards()
    {
        clear(m_cards);
        const Pal pal(m_scheme);
        for (const ProviderOption option : m_flow.offeredProviders()) {
            auto* card = new OnboardingCard(m_scheme, 12);
            card->setObjectName(QStringLiteral("providerCard.") + ProviderOptions::toRaw(option));
            card->setAccessibleName(ProviderOptions::title(option));
            card->setClickable(true);
            const bool selected = m_flow.isSelected(option);
            card->row()->addWidget(new OnboardingGlyph(
                selected ? Glyph::radioOn : Glyph::radioOff, selected ? Brand::yellow() : pal.soft, 16));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(onboardingLabel(ProviderOptions::title(option), 13.5, QFont::Bold, pal.ink));
            texts->addWidget(caption(ProviderOptions::tagline(option), pal.soft));
            card->row()->addLayout(texts, 1);
            if (option == ProviderOption::claude) {
                auto* info = new OnboardingGlyph(Glyph::info, pal.soft, 14);
                info->setToolTip(ClaudeNoticeCopy::shortText());
                card->row()->addWidget(info);
            }
            QObject::connect(card, &OnboardingCard::clicked, this, [this, option] { m_flow.tapProvider(option); });
            m_cards->addWidget(card);
        }
    }

    void addDataFlow()
    {
        if (const std::optional<QString> line = DisclosureCopy::providerDataFlow(m_flow.cleanupProvider()))
            m_connect->addWidget(caption(*line, Pal(m_scheme).soft, 10.5));
    }

    void buildConnect()
    {
        clear(m_connect);
        const Pal pal(m_scheme);
        const QString provider = m_flow.cleanupProvider();
        if (provider == QLatin1String("tollvane")) {
            AccountService& auth = m_flow.auth();
            if (auth.isSignedIn())
                m_connect->addWidget(statusRow(Glyph::check, Brand::mint(),
                    formatted("onboarding.provision_ai.tollvane.signed_in", "Signed in as %@. Ready.",
                        auth.email().value_or(t("onboarding.account.signed_in_fallback_name", "your account"))),
                    m_scheme));
            else
                m_connect->addWidget(statusRow(Glyph::person, pal.soft,
                    t("onboarding.provision_ai.tollvane.sign_in_later",
                        "You sign in on the account step. Tidying up starts right after."),
                    m_scheme));
            addDataFlow();
            return;
        }
        if (provider == QLatin1String("builtin") && m_flow.bundledLocalAvailable()) {
            m_connect->addWidget(statusRow(Glyph::check, Brand::mint(),
                t("onboarding.provision_ai.local.ready", "The bundled model is ready on this Mac."), m_scheme));
            addDataFlow();
            return;
        }
        if (provider == QLatin1String("chatgpt")) {
            buildChatGPT();
            return;
        }
        buildClaude();
    }

    void buildClaude()
    {
        const Pal pal(m_scheme);
        switch (m_flow.claudeStatus()) {
        case OnboardingFlow::ClaudeStatus::ready:
            m_connect->addWidget(statusRow(Glyph::check, Brand::mint(),
                t("onboarding.provision_ai.claude.connected", "Using your Claude Code login"), m_scheme));
            break;
        case OnboardingFlow::ClaudeStatus::notSignedIn:
            m_connect->addWidget(statusRow(Glyph::warning, Brand::coral(),
                t("onboarding.provision_ai.claude.expired", "Claude Code is installed but not signed in"), m_scheme));
            m_connect->addWidget(caption(t("onboarding.provision_ai.claude.not_signed_in_help",
                                             "Run claude in Terminal and sign in, then check again."),
                pal.soft));
            break;
        case OnboardingFlow::ClaudeStatus::notFound:
            m_connect->addWidget(statusRow(Glyph::cross, Brand::coral(),
                t("onboarding.provision_ai.claude.not_found", "Claude Code not found on this Mac"), m_scheme));
            m_connect->addWidget(caption(t("onboarding.provision_ai.claude.not_found_help",
                                             "Install Claude Code, then check again. You can also set the path in "
                                             "Settings."),
                pal.soft));
            m_connect->addWidget(link(t("onboarding.provision_ai.claude.install_link_label", "Get Claude Code"),
                ClaudeInstallLink::url(), m_scheme, m_hooks));
            break;
        }
        QPushButton* again
            = smallButton(t("onboarding.provision_ai.check_again_button", "Check again"), "checkClaudeAgain");
        again->setEnabled(!m_flow.claudeChecking());
        QObject::connect(again, &QPushButton::clicked, this, [this] { m_flow.checkClaudeAgain(); });
        m_connect->addWidget(again);
        addDataFlow();
        auto* notice = new QHBoxLayout;
        notice->setSpacing(6);
        notice->addWidget(new OnboardingGlyph(Glyph::warning, Brand::coral(), 11), 0, Qt::AlignTop);
        notice->addWidget(caption(ClaudeNoticeCopy::longText(), pal.soft, 10.5), 1);
        m_connect->addLayout(notice);
    }

    void buildChatGPT()
    {
        if (m_flow.codexConnected()) {
            m_connect->addWidget(statusRow(Glyph::check, Brand::mint(),
                t("onboarding.provision_ai.chatgpt.connected", "Connected to ChatGPT"), m_scheme));
        } else {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            QPushButton* signIn = smallButton(
                t("onboarding.provision_ai.chatgpt.sign_in_button", "Sign in with ChatGPT"), "chatGPTSignIn");
            signIn->setEnabled(!m_flow.codexSigningIn());
            QObject::connect(signIn, &QPushButton::clicked, this, [this] { m_flow.signInWithChatGPT(); });
            row->addWidget(signIn);
            if (m_flow.codexSigningIn())
                row->addWidget(caption(QStringLiteral("\u2026"), Pal(m_scheme).soft));
            QPushButton* existing = smallButton(
                t("onboarding.provision_ai.chatgpt.use_existing_codex_button", "Use existing Codex CLI login"),
                "useExistingCodexLogin");
            existing->setEnabled(!m_flow.codexSigningIn());
            QObject::connect(existing, &QPushButton::clicked, this, [this] { m_flow.useExistingCodexLogin(); });
            row->addWidget(existing);
            row->addStretch(1);
            m_connect->addLayout(row);
            if (const std::optional<QString> error = m_flow.codexError())
                m_connect->addWidget(caption(*error, Brand::coral()));
        }
        addDataFlow();
    }

    OnboardingFlow& m_flow;
    ColorScheme m_scheme;
    OnboardingPageHooks m_hooks;
    QVBoxLayout* m_cards = nullptr;
    QVBoxLayout* m_connect = nullptr;
    QPushButton* m_skip = nullptr;
    QString m_signature;
};

// --- vault

class VaultPage final : public OnboardingPage {
public:
    VaultPage(OnboardingFlow& flow, ColorScheme scheme, const OnboardingPageHooks& hooks)
        : m_flow(flow)
        , m_hooks(hooks)
    {
        QVBoxLayout* layout = column(this, 14);
        pageHeader(layout, t("onboarding.vault.title", "Where should your notes live?"),
            t("onboarding.vault.subtitle",
                "Pick a folder and every dictation lands there as a note. You can change this "
                "later in Settings."),
            scheme);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        m_field = new QLineEdit;
        m_field->setObjectName(QStringLiteral("vaultFolderField"));
        m_field->setAccessibleName(t("onboarding.vault.folder_field_title", "Folder"));
        // A prompt, not a value a user could take for a folder already set.
        m_field->setPlaceholderText(t("onboarding.vault.folder_field_prompt", "Type a folder, or choose one"));
        m_field->setText(m_flow.vaultFolderPath());
        QObject::connect(
            m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_flow.editVaultFolderPath(text); });
        row->addWidget(m_field, 1);
        QPushButton* choose = smallButton(t("onboarding.vault.choose_button", "Choose\u2026"), "chooseVaultFolder");
        QObject::connect(choose, &QPushButton::clicked, this, [this] {
            if (m_hooks.chooseFolder)
                m_flow.folderChosen(m_hooks.chooseFolder(this, m_flow.vaultChooserStart()));
        });
        row->addWidget(choose);
        layout->addLayout(row);
        auto* hintRow = new QHBoxLayout;
        hintRow->setSpacing(8);
        m_hint = caption(QString(), Brand::coral());
        m_hint->setObjectName(QStringLiteral("vaultFolderHint"));
        hintRow->addWidget(m_hint, 1);
        m_create = smallButton(t("onboarding.vault.create_button", "Create it"), "createVaultFolder");
        QObject::connect(m_create, &QPushButton::clicked, this, [this] { m_flow.createVaultFolder(); });
        hintRow->addWidget(m_create, 0, Qt::AlignTop);
        layout->addLayout(hintRow);
        layout->addStretch(1);
        sync();
    }
    void sync() override
    {
        if (m_field->text() != m_flow.vaultFolderPath())
            m_field->setText(m_flow.vaultFolderPath());
        // Next never waits without a word: blank, missing and unusable each say why.
        const std::optional<QString> reason = m_flow.vaultBlockedReason();
        m_hint->setText(reason.value_or(QString()));
        m_hint->setVisible(reason.has_value());
        m_create->setVisible(m_flow.vaultFolderCreatable());
    }

private:
    OnboardingFlow& m_flow;
    OnboardingPageHooks m_hooks;
    QLineEdit* m_field = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_create = nullptr;
};

// --- permissions: what this Linux session gives, with the reason for what it lacks

class PermissionsPage final : public OnboardingPage {
public:
    PermissionsPage(OnboardingFlow& flow, ColorScheme scheme)
        : m_flow(flow)
        , m_scheme(scheme)
    {
        QVBoxLayout* layout = column(this, 14);
        pageHeader(layout, t("onboarding.permissions.title", "Two quick permissions"),
            t("onboarding.permissions.subtitle",
                "Tollvane needs these to hear you and to paste your words wherever you're "
                "typing."),
            scheme);
        m_rows = new QVBoxLayout;
        m_rows->setSpacing(14);
        layout->addLayout(m_rows);
        QPushButton* again
            = smallButton(t("onboarding.permissions.check_again_button", "Check again"), "checkPermissionsAgain");
        QObject::connect(again, &QPushButton::clicked, this, [this] { m_flow.readPermissions(); });
        layout->addWidget(again);
        layout->addStretch(1);
        sync();
    }
    void sync() override
    {
        clear(m_rows);
        const PermissionFacts& facts = m_flow.permissions();
        const bool read = m_flow.permissionsRead();
        m_rows->addWidget(row("permission.microphone", t("onboarding.permissions.microphone_title", "Microphone"),
            t("onboarding.permissions.microphone_subtitle", "So Tollvane can hear your dictation."), read,
            facts.microphone, facts.microphoneDetail.isEmpty() ? QStringList() : QStringList {facts.microphoneDetail}));
        m_rows->addWidget(row("permission.keys", t("onboarding.permissions.keys_title", "Hot key and paste"),
            t("onboarding.permissions.accessibility_subtitle",
                "So Tollvane can paste text and listen for your hotkey."),
            read, facts.keys, facts.keysLines));
    }

private:
    QWidget* row(const char* objectName, const QString& heading, const QString& line, bool read, bool ready,
        const QStringList& details)
    {
        const Pal pal(m_scheme);
        auto* card = new OnboardingCard(m_scheme, 12);
        card->setObjectName(QString::fromLatin1(objectName));
        card->row()->addWidget(
            new OnboardingGlyph(ready ? Glyph::check : Glyph::warning, ready ? Brand::mint() : Brand::coral(), 16), 0,
            Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(onboardingLabel(heading, 13.5, QFont::Bold, pal.ink));
        texts->addWidget(caption(line, pal.soft));
        for (const QString& detail : details) {
            QLabel* label = caption(detail, pal.soft);
            label->setObjectName(QStringLiteral("permissionDetail"));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            texts->addWidget(label);
        }
        card->row()->addLayout(texts, 1);
        const QString state = !read ? t("onboarding.permissions.checking_label", "Checking\u2026")
            : ready                 ? t("onboarding.permissions.ready_label", "Ready")
                                    : t("onboarding.permissions.missing_label", "Missing");
        QLabel* label = onboardingLabel(state, 12, QFont::Bold, ready ? Brand::mint() : Brand::coral(), false);
        label->setObjectName(QStringLiteral("permissionState"));
        card->row()->addWidget(label, 0, Qt::AlignTop);
        return card;
    }

    OnboardingFlow& m_flow;
    ColorScheme m_scheme;
    QVBoxLayout* m_rows = nullptr;
};

// --- account

class AccountPage final : public OnboardingPage {
public:
    AccountPage(OnboardingFlow& flow, ColorScheme scheme, const OnboardingPageHooks& hooks)
        : m_flow(flow)
        , m_scheme(scheme)
    {
        const Pal pal(scheme);
        QVBoxLayout* layout = column(this, 14);
        pageHeader(layout, t("onboarding.account.title", "Create your account"),
            t("onboarding.account.subtitle",
                "An account lets Tollvane Cloud tidy up your dictation and keeps your "
                "subscription with you. Your notes always stay on your device."),
            scheme);

        m_confirmation = new OnboardingCard(scheme, 12);
        m_confirmation->setObjectName(QStringLiteral("accountSignedIn"));
        m_confirmation->row()->setSpacing(10);
        m_confirmation->row()->addWidget(new OnboardingGlyph(Glyph::check, Brand::mint(), 16));
        m_signedInAs = onboardingLabel(QString(), 13, QFont::Normal, pal.ink);
        m_confirmation->row()->addWidget(m_signedInAs, 1);
        layout->addWidget(m_confirmation);
        m_notKept = caption(QString(), pal.soft);
        m_notKept->setObjectName(QStringLiteral("accountNotKept"));
        layout->addWidget(m_notKept);

        m_form = new QWidget;
        auto* form = column(m_form, 12);
        auto* terms = new QHBoxLayout;
        terms->setSpacing(4);
        m_tos = new QCheckBox(t("onboarding.account.tos_agree_prefix", "I agree to the"));
        m_tos->setObjectName(QStringLiteral("tosAccepted"));
        QObject::connect(m_tos, &QCheckBox::toggled, this, [this](bool on) { m_flow.setTosAccepted(on); });
        terms->addWidget(m_tos);
        terms->addWidget(link(
            t("onboarding.account.tos_link_label", "Terms of Service"), DisclosureCopy::termsURL(), scheme, hooks, 12));
        terms->addStretch(1);
        form->addLayout(terms);

        m_entry = new QWidget;
        auto* entry = column(m_entry, 10);
        entry->addWidget(
            onboardingLabel(t("onboarding.account.email_field_title", "Email"), 12, QFont::DemiBold, pal.soft));
        m_email = new QLineEdit;
        m_email->setObjectName(QStringLiteral("accountEmail"));
        m_email->setPlaceholderText(t("onboarding.account.email_field_prompt", "you@example.com"));
        QObject::connect(m_email, &QLineEdit::textEdited, this, [this](const QString& text) { m_flow.setEmail(text); });
        QObject::connect(m_email, &QLineEdit::returnPressed, this, [this] { m_flow.sendMagicLink(); });
        entry->addWidget(m_email);
        m_send = new BrutalistButton(t("onboarding.account.send_link_button", "Email me a sign-in link"),
            Brand::yellow(), Brand::ink(), Brand::ink());
        m_send->setObjectName(QStringLiteral("sendMagicLink"));
        QObject::connect(m_send, &QAbstractButton::clicked, this, [this] { m_flow.sendMagicLink(); });
        entry->addWidget(m_send);
        m_divider = new OrDivider(t("onboarding.account.divider_or", "or"));
        m_divider->setScheme(scheme);
        entry->addWidget(m_divider);
        m_google = new BrutalistButton(
            t("onboarding.account.sign_in_with_google", "Sign in with Google"), pal.panel, pal.ink, pal.keyline);
        m_google->setObjectName(QStringLiteral("signInWithGoogle"));
        QObject::connect(m_google, &QAbstractButton::clicked, this, [this] { m_flow.signInWithGoogle(); });
        entry->addWidget(m_google);
        form->addWidget(m_entry);

        m_check = new QWidget;
        auto* check = column(m_check, 8);
        m_checkText = caption(QString(), pal.soft);
        check->addWidget(m_checkText);
        m_resend = smallButton(t("onboarding.account.resend_link_button", "Resend link"), "resendLink");
        QObject::connect(m_resend, &QPushButton::clicked, this, [this] { m_flow.sendMagicLink(); });
        check->addWidget(m_resend);
        form->addWidget(m_check);

        m_error = caption(QString(), Brand::coral());
        m_error->setObjectName(QStringLiteral("accountError"));
        form->addWidget(m_error);
        layout->addWidget(m_form);

        // Where no account can be had, the flow still goes on.
        m_without = textButton(t("onboarding.account.continue_without_button", "Continue without an account"), pal.soft,
            12.5, "continueWithoutAccount");
        QObject::connect(m_without, &QPushButton::clicked, this, [this] { m_flow.continueWithoutAccount(); });
        layout->addWidget(m_without);
        m_withoutNote = caption(t("onboarding.account.continue_without_cloud_note",
                                    "Tollvane Cloud needs an account, so going on without one turns cleanup off. You "
                                    "can pick another provider in Settings."),
            pal.soft);
        layout->addWidget(m_withoutNote);
        layout->addStretch(1);
        sync();
    }

    void sync() override
    {
        AccountService& auth = m_flow.auth();
        const bool signedIn = auth.isSignedIn();
        const AccountService::Phase phase = auth.phase();
        m_confirmation->setVisible(signedIn);
        m_signedInAs->setText(formatted("onboarding.account.signed_in_as", "Signed in as %@",
            auth.email().value_or(t("onboarding.account.signed_in_fallback_name", "your account"))));
        const std::optional<QString> notKept = signedIn ? auth.sessionNotKeptNotice() : std::nullopt;
        m_notKept->setText(notKept.value_or(QString()));
        m_notKept->setVisible(notKept.has_value());
        m_form->setVisible(!signedIn);
        const bool entering = phase == AccountService::Phase::idle || phase == AccountService::Phase::sendingCode;
        const bool waiting = phase == AccountService::Phase::awaitingCode || phase == AccountService::Phase::verifying;
        m_entry->setVisible(entering);
        m_check->setVisible(waiting);
        if (m_tos->isChecked() != m_flow.tosAccepted())
            m_tos->setChecked(m_flow.tosAccepted());
        if (m_email->text() != m_flow.email())
            m_email->setText(m_flow.email());
        m_send->setEnabled(m_flow.sendEnabled());
        m_send->setBusy(phase == AccountService::Phase::sendingCode);
        m_google->setEnabled(m_flow.termsGateOpen());
        m_checkText->setText(formatted("onboarding.account.check_email_message",
            "Check your email. We sent a sign-in link to %@. Click it and you'll be signed in here automatically.",
            auth.email().value_or(m_flow.email())));
        m_resend->setEnabled(phase != AccountService::Phase::sendingCode && m_flow.termsGateOpen());
        const std::optional<QString> error = auth.lastError();
        m_error->setText(error.value_or(QString()));
        m_error->setVisible(error.has_value());
        m_without->setVisible(!signedIn);
        m_withoutNote->setVisible(!signedIn && m_flow.cloudNeedsAccount());
    }

private:
    OnboardingFlow& m_flow;
    ColorScheme m_scheme;
    OnboardingCard* m_confirmation = nullptr;
    QLabel* m_signedInAs = nullptr;
    QLabel* m_notKept = nullptr;
    QWidget* m_form = nullptr;
    QCheckBox* m_tos = nullptr;
    QWidget* m_entry = nullptr;
    QLineEdit* m_email = nullptr;
    BrutalistButton* m_send = nullptr;
    OrDivider* m_divider = nullptr;
    BrutalistButton* m_google = nullptr;
    QWidget* m_check = nullptr;
    QLabel* m_checkText = nullptr;
    QPushButton* m_resend = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_without = nullptr;
    QLabel* m_withoutNote = nullptr;
};

// --- done

class DonePage final : public OnboardingPage {
public:
    DonePage(OnboardingFlow& flow, ColorScheme scheme, const OnboardingPageHooks& hooks)
        : m_flow(flow)
        , m_scheme(scheme)
    {
        const Pal pal(scheme);
        QVBoxLayout* layout = column(this, 16);
        layout->addWidget(mascot(hooks, 84), 0, Qt::AlignHCenter);
        QLabel* heading = title(t("onboarding.done.title", "You're set. Here's how to use it"), scheme, 22);
        heading->setAlignment(Qt::AlignHCenter);
        layout->addWidget(heading);
        auto* cards = new QVBoxLayout;
        cards->setSpacing(10);
        const struct {
            const char* titleKey;
            const char* titleDefault;
            const char* subtitleKey;
            const char* subtitleDefault;
        } rows[] = {
            {"onboarding.done.step1.title", "Click where you want the text", "onboarding.done.step1.subtitle",
                "Put your cursor in any app, an email, Slack, a doc, anywhere you type."},
            // The ways this session has, filled in below.
            {nullptr, nullptr, nullptr, nullptr},
            // With cleanup off the words go as spoken: the card says so, beside the note that it is off.
            m_flow.cleanupOffForMissingAccount()
                ? decltype(rows[0]) {"onboarding.done.step3.title_raw", "Tollvane pastes it",
                    "onboarding.done.step3.subtitle_raw",
                    "Your words are dropped as you said them, right where your "
                    "cursor was."}
                : decltype(rows[0]) {"onboarding.done.step3.title", "Tollvane cleans it up and pastes",
                    "onboarding.done.step3.subtitle", "Your words get tidied and dropped right where your cursor was."},
            {"onboarding.done.step4.title", "Find every note here", "onboarding.done.step4.subtitle",
                "Each dictation is also saved to your vault and shows up in the Tollvane window."},
        };
        int number = 1;
        for (const auto& row : rows) {
            auto* card = new OnboardingCard(scheme, 10);
            card->row()->addWidget(OnboardingGlyph::badge(number++), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            if (row.titleKey) {
                texts->addWidget(onboardingLabel(t(row.titleKey, row.titleDefault), 13.5, QFont::Bold, pal.ink));
                texts->addWidget(caption(t(row.subtitleKey, row.subtitleDefault), pal.soft));
            } else {
                m_talkTitle = onboardingLabel(QString(), 13.5, QFont::Bold, pal.ink);
                m_talkTitle->setObjectName(QStringLiteral("talkWaysTitle"));
                m_talkSubtitle = caption(QString(), pal.soft);
                m_talkSubtitle->setObjectName(QStringLiteral("talkWaysSubtitle"));
                texts->addWidget(m_talkTitle);
                texts->addWidget(m_talkSubtitle);
            }
            card->row()->addLayout(texts, 1);
            cards->addWidget(card);
        }
        layout->addLayout(cards);
        m_readiness = new QHBoxLayout;
        m_readiness->setSpacing(6);
        m_readiness->setAlignment(Qt::AlignHCenter);
        layout->addLayout(m_readiness);
        if (m_flow.cleanupOffForMissingAccount()) {
            QLabel* off = caption(t("onboarding.done.cleanup_off_without_account",
                                      "Cleanup is off for now: Tollvane Cloud needs an account. Your words are pasted "
                                      "as you said them; pick another provider in Settings to tidy them."),
                Brand::coral());
            off->setObjectName(QStringLiteral("cleanupOffNote"));
            off->setAlignment(Qt::AlignHCenter);
            layout->addWidget(off);
        }
        QLabel* footer = caption(t("onboarding.done.footer_hint",
                                     "Change your hotkey, voice model, and vault anytime in Settings (\u2318,)."),
            pal.soft);
        footer->setAlignment(Qt::AlignHCenter);
        layout->addWidget(footer);
        layout->addStretch(1);
        sync();
    }
    void sync() override
    {
        // Only the keys this session really has: a shortcut once the desktop bound it, a hold that reaches us.
        const TalkWays& talk = m_flow.permissions().talk;
        m_talkTitle->setText(talk.doneTitle());
        m_talkSubtitle->setText(talk.doneSubtitle());
        if (m_shownWarm && *m_shownWarm == m_flow.modelWarm())
            return;
        m_shownWarm = m_flow.modelWarm();
        clear(m_readiness);
        const Pal pal(m_scheme);
        // One line each: in the centred row a wrapping label was squeezed to two cut lines.
        const auto line = [&](const QString& text) { return onboardingLabel(text, 11, QFont::Normal, pal.soft, false); };
        if (*m_shownWarm) {
            m_readiness->addWidget(new OnboardingGlyph(Glyph::check, Brand::mint(), 12));
            m_readiness->addWidget(line(t("onboarding.done.model_ready_line", "Voice model ready")));
        } else {
            m_readiness->addWidget(line(QStringLiteral("\u25CC")));
            m_readiness->addWidget(line(t("onboarding.done.model_warming_line", "Getting your voice model ready\u2026")));
        }
    }

private:
    OnboardingFlow& m_flow;
    ColorScheme m_scheme;
    QHBoxLayout* m_readiness = nullptr;
    QLabel* m_talkTitle = nullptr;
    QLabel* m_talkSubtitle = nullptr;
    std::optional<bool> m_shownWarm;
};

} // namespace

OnboardingPage* OnboardingPage::make(
    OnboardingStep step, OnboardingFlow& flow, ColorScheme scheme, const OnboardingPageHooks& hooks)
{
    OnboardingPage* page = nullptr;
    switch (step) {
    case OnboardingStep::welcome:
        page = new WelcomePage(scheme, hooks);
        break;
    case OnboardingStep::language:
        page = new LanguagePage(flow, scheme);
        break;
    case OnboardingStep::provisionAI:
        page = new ProvisionPage(flow, scheme, hooks);
        break;
    case OnboardingStep::vault:
        page = new VaultPage(flow, scheme, hooks);
        break;
    case OnboardingStep::permissions:
        page = new PermissionsPage(flow, scheme);
        break;
    case OnboardingStep::account:
        page = new AccountPage(flow, scheme, hooks);
        break;
    case OnboardingStep::done:
        page = new DonePage(flow, scheme, hooks);
        break;
    }
    page->setObjectName(QStringLiteral("onboarding.") + analyticsName(step));
    return page;
}

} // namespace tollvane
