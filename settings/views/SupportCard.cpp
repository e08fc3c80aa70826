#include "settings/views/SupportCard.h"

#include "accounts/AuthService.h"
#include "design/Brand.h"
#include "design/QuietPal.h"
#include "settings/views/SettingsPageState.h"
#include "settings/views/SettingsPageView.h"
#include "settings/views/SettingsQuietViews.h"
#include "settings/views/SupportReport.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using Style = SettingsQuietStyle;

constexpr qsizetype supportCounterFrom = 4500;

void supportTint(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

qsizetype supportPerceivedCharacters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// A plain text field whose height follows its lines between `minLines` and `maxLines`.
QPlainTextEdit* supportGrowingField(int minLines, int maxLines, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    const int frame = 2 * (field->frameWidth() + int(field->document()->documentMargin()));
    field->setFixedHeight(minLines * line + frame);
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, minLines, maxLines, line, frame] {
        const int lines = std::clamp(int(field->document()->lineCount()), minLines, maxLines);
        field->setFixedHeight(lines * line + frame);
    });
    return field;
}

} // namespace

ReportProblemSheet::ReportProblemSheet(QString bundleText, OnSend onSend, ColorScheme scheme, QWidget* parent)
    : QDialog(parent)
    , m_bundleText(std::move(bundleText))
    , m_onSend(std::move(onSend))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("reportProblemSheet"));
    setModal(true);
    setWindowTitle(Style::text("settings.support.report_problem_title", "Report a problem"));
    const QuietPal pal(scheme);
    setPalette(quietWidgetPalette(scheme));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, pal.panel);
    setPalette(background);
    setFixedWidth(520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(Style::label(
        Style::text("settings.support.sheet_title", "Review what will be sent"), 15, QFont::DemiBold, pal.ink, this));
    column->addWidget(Style::label(Style::text("settings.support.sheet_helper",
                                       "This is the exact content that will upload if you tap Send. Nothing is sent "
                                       "until you do."),
        11, QFont::Normal, pal.soft, this));

    m_viewer = new QPlainTextEdit(m_bundleText, this);
    m_viewer->setObjectName(QStringLiteral("bundleViewer"));
    m_viewer->setReadOnly(true);
    m_viewer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_viewer->setFont(mono);
    m_viewer->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_viewer->document()->setDocumentMargin(10);
    m_viewer->setStyleSheet(QStringLiteral("QPlainTextEdit#bundleViewer { background: %1; color: %2; border: 1px solid "
                                           "%3; border-radius: 8px; }")
                                .arg(pal.canvas.name(), pal.ink.name(), pal.keyline.name(QColor::HexArgb)));
    const int lines = int(m_bundleText.count(QLatin1Char('\n'))) + 1;
    const int wanted = lines * QFontMetrics(mono).lineSpacing() + 22;
    m_viewer->setFixedHeight(std::clamp(wanted, 220, 320));
    column->addWidget(m_viewer);

    auto* describe = new QVBoxLayout;
    describe->setSpacing(4);
    describe->addWidget(Style::label(
        Style::text("settings.support.what_happened_label", "What happened? (optional)"), 12, QFont::DemiBold, pal.ink,
        this));
    m_description = supportGrowingField(2, 5, this);
    m_description->setObjectName(QStringLiteral("reportDescription"));
    m_description->setPlaceholderText(Style::text(
        "settings.support.what_happened_placeholder", "Describe what you were doing when it happened."));
    describe->addWidget(m_description);
    column->addLayout(describe);

    m_status = Style::label(QString(), 11, QFont::Normal, pal.soft, this);
    m_status->setObjectName(QStringLiteral("reportStatus"));
    m_status->hide();
    column->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(Style::text("settings.support.cancel_button", "Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("reportCancel"));
    m_send = new QPushButton(Style::text("settings.support.send_button", "Send"), this);
    m_send->setObjectName(QStringLiteral("reportSend"));
    m_send->setDefault(true);
    m_send->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, &ReportProblemSheet::send);
}

void ReportProblemSheet::send()
{
    if (m_phase == Phase::sending)
        return;
    setPhase(Phase::sending);
    QPointer<ReportProblemSheet> self(this);
    m_onSend(m_description->toPlainText(), [self](bool ok) {
        if (!self)
            return;
        self->setPhase(ok ? Phase::success : Phase::failure);
        if (ok)
            QTimer::singleShot(closeAfterSuccessMs, self, [self] {
                if (self)
                    self->accept();
            });
    });
}

void ReportProblemSheet::setPhase(Phase phase)
{
    m_phase = phase;
    const bool sending = phase == Phase::sending;
    m_description->setReadOnly(sending);
    m_description->setEnabled(!sending);
    m_cancel->setEnabled(!sending);
    m_send->setEnabled(!sending);
    m_send->setText(sending ? QStringLiteral("…") : Style::text("settings.support.send_button", "Send"));
    switch (phase) {
    case Phase::success:
        m_status->setText(Style::text("settings.support.sheet_sent", "Sent. Thanks for helping us fix it."));
        supportTint(m_status, Brand::mint());
        m_status->show();
        break;
    case Phase::failure:
        m_status->setText(Style::text(
            "settings.support.sheet_send_failed", "Could not send the report. Check your connection and try again."));
        supportTint(m_status, Brand::coral());
        m_status->show();
        break;
    default:
        m_status->hide();
    }
}

SupportCard::SupportCard(AuthService* auth, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("supportCard"));
    const QuietPal pal(scheme);
    QWidget* card = nullptr;
    QVBoxLayout* column = Style::cardColumn(this, scheme, 16, &card);

    column->addWidget(Style::label(
        Style::text("settings.support.section_label", "Help & Feedback"), 13, QFont::DemiBold, pal.ink, card));

    QVBoxLayout* kind
        = Style::labeledBlock(column, Style::text("settings.support.kind_title", "What's this about?"), {}, pal, card);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_feedbackKind = new QPushButton(Style::text("settings.support.kind_feedback", "Feedback"), card);
    m_feedbackKind->setObjectName(QStringLiteral("feedbackKind.feedback"));
    m_featureKind = new QPushButton(Style::text("settings.support.kind_feature", "Feature request"), card);
    m_featureKind->setObjectName(QStringLiteral("feedbackKind.feature"));
    auto* group = new QButtonGroup(this);
    for (QPushButton* b : {m_feedbackKind, m_featureKind}) {
        b->setCheckable(true);
        group->addButton(b);
        segments->addWidget(b);
    }
    m_feedbackKind->setChecked(true);
    segments->addStretch(1);
    kind->addLayout(segments);

    auto* messageBlock = new QVBoxLayout;
    messageBlock->setSpacing(4);
    m_message = supportGrowingField(3, 8, card);
    m_message->setObjectName(QStringLiteral("feedbackMessage"));
    m_message->setAccessibleName(Style::text("settings.support.message_field_label", "Message"));
    m_message->setPlaceholderText(Style::text("settings.support.message_placeholder", "Tell us what's on your mind."));
    messageBlock->addWidget(m_message);
    m_counter = Style::label(QString(), 10, QFont::Normal, pal.soft, card);
    m_counter->setObjectName(QStringLiteral("feedbackCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->hide();
    messageBlock->addWidget(m_counter);
    column->addLayout(messageBlock);

    auto* sendRow = new QHBoxLayout;
    sendRow->setSpacing(10);
    m_send = new QPushButton(Style::text("settings.support.send_button", "Send"), card);
    m_send->setObjectName(QStringLiteral("feedbackSend"));
    sendRow->addWidget(m_send);
    m_status = Style::label(QString(), 11, QFont::Normal, pal.soft, card);
    m_status->setObjectName(QStringLiteral("feedbackStatus"));
    sendRow->addWidget(m_status, 1);
    column->addLayout(sendRow);
    const QString hint = Style::text("settings.support.sign_in_hint", "Sign in to send feedback or request a feature.");
    m_hintForm = Style::label(hint, 11, QFont::Normal, pal.soft, card);
    column->addWidget(m_hintForm);

    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* report = Style::labeledBlock(column,
        Style::text("settings.support.report_problem_title", "Report a problem"),
        Style::text("settings.support.report_problem_helper",
            "Builds a diagnostic bundle from this computer, your app version, your settings, and a scrubbed log tail, never "
            "your dictation text or notes, so you can review exactly what would be sent before anything uploads."),
        pal, card);
    m_report = new QPushButton(Style::text("settings.support.report_problem_button", "Report a problem…"), card);
    m_report->setObjectName(QStringLiteral("reportProblemButton"));
    m_report->setIcon(QIcon(Style::symbol(QStringLiteral("ladybug"), pal.ink, 14, devicePixelRatioF())));
    report->addWidget(m_report, 0, Qt::AlignLeft);
    m_hintReport = Style::label(hint, 11, QFont::Normal, pal.soft, card);
    column->addWidget(m_hintReport);

    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* credits
        = Style::labeledBlock(column, Style::text("settings.support.model_credits_title", "Model credits"), {}, pal, card);
    for (const QString& line : modelCredits()) {
        QLabel* text = Style::label(line, 11, QFont::Normal, pal.soft, card);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        credits->addWidget(text);
    }

    connect(group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* b) {
        m_kind = b == m_featureKind ? FeedbackKind::feature : FeedbackKind::feedback;
        refresh();
    });
    connect(m_message, &QPlainTextEdit::textChanged, this, &SupportCard::messageEdited);
    connect(m_send, &QPushButton::clicked, this, &SupportCard::sendFeedback);
    connect(m_report, &QPushButton::clicked, this, &SupportCard::openReport);
    if (m_auth)
        connect(m_auth, &AuthService::changed, this, &SupportCard::refresh);
    refresh();
}

QStringList SupportCard::modelCredits()
{
    // Only what this build installs: the packaged recognizer's model. Whisper files are the user's own download.
    return {QStringLiteral("Dictation without a Whisper model uses the CMU Sphinx US English acoustic model, language "
                           "model and dictionary by Carnegie Mellon University (Debian's pocketsphinx-en-us), "
                           "licensed BSD-2-Clause.")};
}

QPushButton* SupportCard::kindButton(FeedbackKind kind) const
{
    return kind == FeedbackKind::feature ? m_featureKind : kind == FeedbackKind::feedback ? m_feedbackKind : nullptr;
}

SettingsPageState& SupportCard::pageState()
{
    if (SettingsPageState* page = SettingsPageView::stateOf(this))
        return *page;
    if (!m_ownState)
        m_ownState = new SettingsPageState(this);
    return *m_ownState;
}

SettingsSendState SupportCard::feedbackState() const
{
    return const_cast<SupportCard*>(this)->pageState().feedbackState();
}

void SupportCard::messageEdited()
{
    const SettingsSendState state = pageState().feedbackState();
    if (!m_clearing && (state == SettingsSendState::success || state == SettingsSendState::failure))
        pageState().setFeedbackState(SettingsSendState::idle);
    refresh();
}

void SupportCard::refresh()
{
    const QuietPal pal(m_scheme);
    const bool signedIn = m_auth && m_auth->isSignedIn();
    const SettingsSendState state = pageState().feedbackState();
    const QString message = m_message->toPlainText();
    for (QWidget* w : {static_cast<QWidget*>(m_feedbackKind), static_cast<QWidget*>(m_featureKind),
             static_cast<QWidget*>(m_message), static_cast<QWidget*>(m_report)})
        w->setEnabled(signedIn);
    m_send->setEnabled(
        signedIn && state != SettingsSendState::sending && FeedbackDraft::isValid(m_kind, message));
    m_hintForm->setVisible(!signedIn);
    m_hintReport->setVisible(!signedIn);

    const qsizetype characters = message.size() > supportCounterFrom ? supportPerceivedCharacters(message) : 0;
    m_counter->setVisible(characters > supportCounterFrom);
    if (characters > supportCounterFrom) {
        m_counter->setText(Style::text("settings.support.character_count", "%d / 5000")
                               .replace(QStringLiteral("%d"), QString::number(characters)));
        supportTint(m_counter, characters > FeedbackDraft::maxScalars ? Brand::coral() : pal.soft);
    }

    switch (state) {
    case SettingsSendState::idle:
        m_status->clear();
        break;
    case SettingsSendState::sending:
        m_status->setText(Style::text("settings.support.sending", "Sending…"));
        supportTint(m_status, pal.soft);
        break;
    case SettingsSendState::success:
        m_status->setText(Style::text("settings.support.sent_thanks", "Thanks. We read every message."));
        supportTint(m_status, Brand::mint());
        break;
    case SettingsSendState::failure:
        m_status->setText(
            Style::text("settings.support.send_failed", "Could not send that. Check your connection and try again."));
        supportTint(m_status, Brand::coral());
        break;
    }
}

void SupportCard::sendFeedback()
{
    if (!m_auth || pageState().feedbackState() == SettingsSendState::sending)
        return;
    pageState().setFeedbackState(SettingsSendState::sending);
    refresh();
    QPointer<SupportCard> self(this);
    SupportReport::sendFeedback(*m_auth, m_kind, m_message->toPlainText(), [self](bool ok) {
        if (!self)
            return;
        self->pageState().setFeedbackState(ok ? SettingsSendState::success : SettingsSendState::failure);
        if (ok) {
            // Emptying the field is not the user's edit: the thanks stay until they type.
            self->m_clearing = true;
            self->m_message->clear();
            self->m_clearing = false;
        }
        self->refresh();
    });
}

void SupportCard::openReport()
{
    if (!m_auth || !m_auth->isSignedIn())
        return;
    SettingsPageState& state = pageState();
    state.openReportProblem(SupportReport::buildDiagnosticBundle());
    const ReportProblemSession session = *state.reportProblemSession();
    QPointer<AuthService> auth = m_auth;
    const QString bundle = session.bundleText;
    auto* sheet = new ReportProblemSheet(
        bundle,
        [auth, bundle](const QString& description, std::function<void(bool)> answer) {
            if (!auth) {
                answer(false);
                return;
            }
            SupportReport::sendProblemReport(*auth, bundle, description, std::move(answer));
        },
        m_scheme, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    QPointer<SupportCard> self(this);
    const QUuid id = session.id;
    connect(sheet, &QDialog::finished, this, [self, id] {
        if (self && self->pageState().reportProblemSession() && self->pageState().reportProblemSession()->id == id)
            self->pageState().closeReportProblem();
    });
    sheet->open();
}

AdvancedCard::AdvancedCard(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("advancedCard"));
    QWidget* card = nullptr;
    QVBoxLayout* column = Style::cardColumn(this, scheme, 16, &card);
    column->addWidget(Style::label(Style::text("settings.advanced.section_label", "Advanced"), 13, QFont::DemiBold,
        QuietPal(scheme).ink, card));
}

QWidget* SupportSettingsPane::createWidget(QWidget* parent)
{
    return new SupportCard(AuthService::shared(), m_scheme, parent);
}

} // namespace tollvane
