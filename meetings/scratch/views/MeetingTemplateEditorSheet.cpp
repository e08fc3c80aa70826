#include "meetings/scratch/views/MeetingTemplateEditorSheet.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "meetings/templates/MeetingTemplateStore.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"

#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString settingsText(const char* key, const char* text)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Settings"), QString::fromUtf8(text));
}

QFont sheetFont(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

QString colour(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

} // namespace

QList<MeetingTemplate::Section> MeetingTemplateEditorSheet::sections(const QString& bodyText)
{
    QString text = bodyText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return MeetingTemplateMarkdown::parseSections(text.split(u'\n'));
}

MeetingTemplateEditorSheet::OnSave MeetingTemplateEditorSheet::storeSave(
    const std::optional<QString>& vaultRoot, const std::optional<MeetingTemplate>& editing)
{
    return [vaultRoot, editing](const QString& name, const QList<MeetingTemplate::Section>& sections) -> SaveResult {
        if (!vaultRoot || !QDir(*vaultRoot).exists())
            return SaveResult::failure(
                MeetingTemplateValidation::Problem {MeetingTemplateValidation::Problem::Case::storage, {}});
        const MeetingTemplateStore store = MeetingTemplateStore::onDisk(
            MeetingTemplateStore::folder(*vaultRoot), vaultcrypto::VaultCryptoSession::current());
        if (!editing)
            return store.create(name, sections);
        MeetingTemplate changed = *editing;
        changed.name = name;
        changed.sections = sections;
        return store.update(changed);
    };
}

MeetingTemplateEditorSheet::MeetingTemplateEditorSheet(std::optional<MeetingTemplate> meetingTemplate, OnSave onSave,
    std::function<void()> onSaved, ColorScheme scheme, QWidget* parent)
    : QDialog(parent)
    , m_template(std::move(meetingTemplate))
    , m_onSave(std::move(onSave))
    , m_onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("meetingTemplateEditorSheet"));
    setModal(true);
    const Pal pal(scheme);
    setPalette(quietWidgetPalette(scheme));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, pal.panel);
    setPalette(background);
    setFixedWidth(620);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    const QString ink = QStringLiteral("color: %1;").arg(colour(pal.ink));

    const QString title = m_template ? settingsText("settings.meetings.templates.editor.edit_title", "Edit template")
                                     : settingsText("settings.meetings.templates.editor.new_title", "New template");
    setWindowTitle(title);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("templateEditorTitle"));
    m_title->setFont(sheetFont(13, QFont::Bold));
    m_title->setStyleSheet(ink);
    column->addWidget(m_title);

    const auto label = [&](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setFont(sheetFont(12, QFont::DemiBold));
        l->setStyleSheet(ink);
        return l;
    };
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    nameColumn->addWidget(label(settingsText("settings.meetings.templates.editor.name_field_label", "Name")));
    m_name = new QLineEdit(m_template ? m_template->name : QString(), this);
    m_name->setObjectName(QStringLiteral("templateEditorName"));
    nameColumn->addWidget(m_name);
    column->addLayout(nameColumn);

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(
        label(settingsText("settings.meetings.templates.editor.body_field_label", "Headers and questions")));
    m_body = new QPlainTextEdit(this);
    m_body->setObjectName(QStringLiteral("templateEditorBody"));
    m_body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_body->setMinimumSize(300, 220);
    m_body->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: 8px; padding: 6px; }")
                              .arg(colour(pal.canvas), colour(pal.ink), colour(pal.keyline)));
    if (m_template)
        m_body->setPlainText(MeetingTemplateMarkdown::sectionLines(m_template->sections).join(u'\n'));
    left->addWidget(m_body, 1);
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(label(settingsText("settings.meetings.templates.editor.outline_label", "Outline")));
    auto* outlineHost = new QWidget(this);
    outlineHost->setObjectName(QStringLiteral("templateEditorOutline"));
    outlineHost->setMinimumWidth(160);
    m_outline = new QVBoxLayout(outlineHost);
    m_outline->setContentsMargins(0, 0, 0, 0);
    m_outline->setSpacing(6);
    m_outline->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    right->addWidget(outlineHost);
    right->addStretch(1);
    row->addLayout(right);
    column->addLayout(row, 1);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("templateEditorProblem"));
    m_problem->setFont(sheetFont(11));
    m_problem->setStyleSheet(QStringLiteral("color: %1;").arg(colour(Brand::coral())));
    m_problem->setWordWrap(true);
    m_problem->hide();
    column->addWidget(m_problem);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(settingsText("settings.support.cancel_button", "Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("templateEditorCancel"));
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(settingsText("settings.meetings.templates.editor.save_button", "Save"), this);
    m_save->setObjectName(QStringLiteral("templateEditorSave"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &MeetingTemplateEditorSheet::save);
    connect(m_body, &QPlainTextEdit::textChanged, this, &MeetingTemplateEditorSheet::refreshOutline);
    refreshOutline();
}

QStringList MeetingTemplateEditorSheet::outlineRows() const
{
    QStringList rows;
    for (int i = 0; i < m_outline->count(); ++i)
        if (auto* row = qobject_cast<QLabel*>(m_outline->itemAt(i)->widget()); row && row->isVisibleTo(this))
            rows << row->text();
    return rows;
}

void MeetingTemplateEditorSheet::refreshOutline()
{
    while (QLayoutItem* item = m_outline->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString ink = m_title->styleSheet();
    for (const MeetingTemplate::Section& section : sections(m_body->toPlainText())) {
        auto* row = new QLabel(section.header, m_outline->parentWidget());
        row->setFont(sheetFont(11));
        row->setStyleSheet(ink);
        row->setTextFormat(Qt::PlainText);
        m_outline->addWidget(row);
        row->show();
    }
}

void MeetingTemplateEditorSheet::save()
{
    const SaveResult result = m_onSave ? m_onSave(m_name->text(), sections(m_body->toPlainText()))
                                       : SaveResult::failure(MeetingTemplateValidation::Problem {
                                           MeetingTemplateValidation::Problem::Case::storage, {}});
    if (!result.isOk()) {
        m_problem->setText(MeetingTemplateValidation::message(result.error()));
        m_problem->show();
        return;
    }
    m_problem->clear();
    m_problem->hide();
    if (m_onSaved)
        m_onSaved();
    accept();
}

} // namespace tollvane
