#include "connect/views/ConnectAICloudPane.h"
#include "connect/ConnectCopy.h"
#include "connect/views/ConnectAICloudLists.h"
#include "design/DesktopSymbol.h"
#include "design/L10n.h"
#include "design/QuietComponents.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace tollvane {

using Model = ConnectAICloudModel;

namespace {

QString cloudSettingsText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Settings"), QString::fromUtf8(english));
}

QString cloudText(const char* shortKey)
{
    return ConnectCopy::text(QString::fromLatin1(shortKey));
}

QColor cloudAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QString cloudCss(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

QLabel* cloudLabel(const QString& text, double px, QFont::Weight weight, const QColor& color, QWidget* parent,
    bool wrap = true)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(int(std::lround(px)));
    font.setWeight(weight);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cloudCss(color)));
    return label;
}

// A value to copy (an address, a key, a settings block): selectable, and wrapped anywhere, since a key or an
// address has no space to break at and a label would cut it.
class CloudValueText : public QPlainTextEdit {
public:
    CloudValueText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
        : QPlainTextEdit(text, parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFont(font);
        document()->setDocumentMargin(0);
        setViewportMargins(0, 0, 0, 0);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: transparent; border: none; }")
                          .arg(cloudCss(color)));
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumWidth(1);
        // A space a line wraps at hangs past its end: the few pixels must not scroll the value sideways.
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
            if (max > 0)
                horizontalScrollBar()->setRange(0, 0);
        });
    }
    bool hasHeightForWidth() const override { return true; }
    // Laid out a pixel narrower than the view lays it out, so a line it wraps is never missing here.
    int heightForWidth(int width) const override
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        int lines = 0;
        for (const QString& paragraph : toPlainText().split(u'\n')) {
            QTextLayout layout(paragraph, font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(std::max(1, width - 1));
                ++lines;
            }
            layout.endLayout();
        }
        return int(std::ceil(std::max(1, lines) * QFontMetricsF(font()).lineSpacing())) + 2;
    }
    QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), heightForWidth(std::max(1, width()))}; }
    QSize minimumSizeHint() const override { return {1, heightForWidth(std::max(1, width()))}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        if (event->oldSize().width() != event->size().width())
            updateGeometry();
    }
};

QFont cloudMono(int px)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(px);
    return mono;
}

// A button that paints its own rounded fill and border behind the widgets laid out in it: the Quiet hover of its
// role while the pointer is over it and it is enabled.
class CloudPressable : public QAbstractButton {
public:
    struct Look {
        QuietHoverRole role = QuietHoverRole::row;
        double radius = 8;
        QColor rest = Qt::transparent;
        QColor border = Qt::transparent;
        bool hover = true;
        double disabledOpacity = 1.0;
    };
    CloudPressable(ColorScheme scheme, Look look, QWidget* parent)
        : QAbstractButton(parent)
        , m_scheme(scheme)
        , m_look(look)
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(40, 24); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(20, 20); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : -1; }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        m_hovered = true;
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        m_hovered = false;
        update();
        QAbstractButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(m_look.disabledOpacity);
        const auto colors = QuietHover::colors(
            m_look.role, m_scheme, m_hovered, m_look.hover && isEnabled(), m_look.rest, std::nullopt, false);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, m_look.radius, m_look.radius);
        p.fillPath(path, colors.fill);
        if (m_look.border.alpha() > 0) {
            p.setPen(QPen(m_look.border, 1));
            p.drawPath(path);
        }
    }

private:
    ColorScheme m_scheme;
    Look m_look;
    bool m_hovered = false;
};

// Children of a pressable let its clicks through.
void cloudPassClicks(QWidget* widget)
{
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A rounded panel filled with one colour, optionally bordered.
class CloudPanel : public QWidget {
public:
    CloudPanel(QColor fill, double radius, QColor border, QWidget* parent)
        : QWidget(parent)
        , m_fill(fill)
        , m_radius(radius)
        , m_border(border)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        p.fillPath(path, m_fill);
        if (m_border.alpha() > 0) {
            p.setPen(QPen(m_border, 1));
            p.drawPath(path);
        }
    }

private:
    QColor m_fill;
    double m_radius;
    QColor m_border;
};

class CloudDot : public QWidget {
public:
    CloudDot(QColor color, int side, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The pieces every screen of the pane is drawn with, over one palette.
struct CloudKit {
    ColorScheme scheme;
    QuietPal pal;

    QLabel* heading(const QString& text, QWidget* parent) const
    {
        return cloudLabel(text, 16, QFont::DemiBold, pal.ink, parent);
    }
    QLabel* bodyText(const QString& text, QWidget* parent) const
    {
        return cloudLabel(text, 13, QFont::Normal, pal.soft, parent);
    }
    QLabel* helper(const QString& text, QWidget* parent) const
    {
        return cloudLabel(text, 12, QFont::Normal, pal.faint, parent);
    }
    QLabel* label(const QString& text, QWidget* parent) const
    {
        return cloudLabel(text, 12, QFont::DemiBold, pal.soft, parent);
    }
    QLabel* sectionTitle(const QString& text, QWidget* parent) const
    {
        return cloudLabel(text, 13, QFont::DemiBold, pal.ink, parent);
    }
    QLabel* errorLine(const QString& text, QWidget* parent) const
    {
        return cloudLabel(text, 12, QFont::Normal, pal.coral, parent);
    }

    QPushButton* primaryButton(const QString& title, bool enabled, QWidget* parent) const
    {
        auto* button = new QPushButton(title, parent);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(32);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const QColor rest = pal.yellow;
        const QColor hover = QuietHover::colors(QuietHoverRole::primary, scheme, true, true, rest, std::nullopt, false).fill;
        const QColor ink(20, 20, 20);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 7px; "
                                             "padding: 0 14px; font-size: 13px; font-weight: 600; }"
                                             "QPushButton:hover { background: %3; }"
                                             "QPushButton:disabled { background: %4; color: %5; }")
                                  .arg(cloudCss(rest), cloudCss(ink), cloudCss(hover), cloudCss(cloudAlpha(rest, 0.6)),
                                      cloudCss(cloudAlpha(ink, 0.6))));
        button->setEnabled(enabled);
        return button;
    }
    QPushButton* secondaryButton(const QString& title, bool enabled, QWidget* parent) const
    {
        auto* button = new QPushButton(title, parent);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(28);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const QColor hover = QuietHover::colors(QuietHoverRole::row, scheme, true, true, Qt::transparent, std::nullopt, false).fill;
        // Disabled without dimming.
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                             "border-radius: 6px; padding: 0 12px; font-size: 12.5px; font-weight: 500; }"
                                             "QPushButton:hover { background: %3; }"
                                             "QPushButton:disabled { color: %1; }")
                                  .arg(cloudCss(pal.ink), cloudCss(pal.keyline), cloudCss(hover)));
        button->setEnabled(enabled);
        return button;
    }
    QPushButton* copyChip(bool copied, const QString& label, QWidget* parent) const
    {
        auto* button = new QPushButton(
            copied ? cloudSettingsText("settings.quiet.copied_label", "Copied") : label, parent);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(26);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setIcon(QIcon(copied
                ? DesktopSymbol::pixmapOrGlyph(QStringLiteral("checkmark"), QStringLiteral("\u2713"), pal.mint, 11, true)
                : DesktopSymbol::pixmapOrGlyph(QStringLiteral("doc.on.doc"), QStringLiteral("\u2750"), pal.ink, 11, false)));
        button->setIconSize(QSize(11, 11));
        const QColor hover
            = QuietHover::colors(QuietHoverRole::secondary, scheme, true, true, pal.chromeHigh, std::nullopt, false).fill;
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                             "border-radius: 6px; padding: 0 10px; font-size: 12px; font-weight: 500; }"
                                             "QPushButton:hover { background: %4; }")
                                  .arg(cloudCss(pal.chromeHigh), cloudCss(pal.ink), cloudCss(pal.keyline), cloudCss(hover)));
        return button;
    }

    QWidget* warn(const QString& message, QWidget* parent) const
    {
        auto* strip = new CloudPanel(cloudAlpha(pal.yellow, 0.18), 8, Qt::transparent, parent);
        strip->setObjectName(QStringLiteral("connectWarn"));
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        auto* icon = new QLabel(strip);
        icon->setPixmap(DesktopSymbol::pixmapOrGlyph(
            QStringLiteral("exclamationmark.circle"), QStringLiteral("!"), pal.ink, 12, true));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addWidget(cloudLabel(message, 12.5, QFont::Medium, pal.ink, strip), 1);
        return strip;
    }

    QWidget* status(const QString& title, const QString& detail, bool ok, QWidget* parent) const
    {
        const QColor tint = ok ? pal.mint : pal.coral;
        auto* card = new CloudPanel(cloudAlpha(tint, 0.10), 8, Qt::transparent, parent);
        card->setAccessibleName(title + QLatin1Char(' ') + detail);
        card->setProperty("ok", ok);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        auto* dotHolder = new QVBoxLayout;
        dotHolder->setContentsMargins(0, 5, 0, 0);
        dotHolder->addWidget(new CloudDot(tint, 8, card));
        dotHolder->addStretch(1);
        row->addLayout(dotHolder);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* t = cloudLabel(title, 13, QFont::Medium, pal.ink, card);
        t->setObjectName(QStringLiteral("connectStatusTitle"));
        texts->addWidget(t);
        texts->addWidget(cloudLabel(detail, 12, QFont::Normal, pal.soft, card));
        row->addLayout(texts, 1);
        return card;
    }

    QWidget* steps(const QStringList& texts, QWidget* parent) const
    {
        auto* holder = new QWidget(parent);
        auto* grid = new QGridLayout(holder);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(6);
        for (int i = 0; i < texts.size(); ++i) {
            auto* number = cloudLabel(QStringLiteral("%1.").arg(i + 1), 13, QFont::Normal, pal.faint, holder, false);
            auto* text = cloudLabel({}, 13, QFont::Normal, pal.soft, holder);
            text->setObjectName(QStringLiteral("connectStep%1").arg(i + 1));
            bool rich = false;
            const QString shown = ConnectAICloudPane::markdown(texts[i], &rich);
            text->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
            text->setText(shown);
            grid->addWidget(number, i, 0, Qt::AlignTop);
            grid->addWidget(text, i, 1);
        }
        grid->setColumnStretch(1, 1);
        return holder;
    }
};

void cloudClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        if (QLayout* inner = item->layout())
            cloudClear(inner);
        delete item;
    }
}

} // namespace

ConnectAICloudPane::ConnectAICloudPane(ConnectAICloudModel* model, ColorScheme scheme, std::function<void()> onSignIn,
    std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheme(scheme)
    , m_onSignIn(std::move(onSignIn))
    , m_onRetry(std::move(onRetry))
{
    setObjectName(QStringLiteral("connectAICloudPane"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Room left over stays below the screen, never inside its cards.
    m_column->addStretch(1);
    if (m_model)
        connect(m_model, &ConnectAICloudModel::changed, this, &ConnectAICloudPane::scheduleRedraw);
    makeLists();
    redraw();
}

QList<QWidget*> ConnectAICloudPane::listViews() const
{
    QList<QWidget*> out;
    for (const CloudList& list : m_tileLists)
        out.append(list.view);
    out << m_connectedList.view << m_chatList.view;
    out.removeAll(nullptr);
    return out;
}

void ConnectAICloudPane::makeLists()
{
    const QuietPal pal(m_scheme);
    const auto make = [this](int columns, int gap, QColor separator, ConnectCloudListDelegate::Kind kind,
                          ConnectCloudListDelegate::ButtonMaker buttons, const QString& name) {
        CloudList list;
        list.model = new ConnectCloudListModel(this);
        list.view = new ConnectCloudListView(columns, gap, separator, this);
        list.view->setObjectName(name);
        list.view->setItemDelegate(new ConnectCloudListDelegate(kind, m_scheme, std::move(buttons), list.view));
        list.view->setModel(list.model);
        list.view->hide();
        return list;
    };
    for (const ConnectPicker::Group& group : ConnectPicker::groups(ConnectClient::all())) {
        CloudList list = make(2, 8, Qt::transparent, ConnectCloudListDelegate::Kind::tile, {},
            QStringLiteral("connectTiles-%1").arg(int(group.group)));
        list.view->setAccessibleName(group.title);
        connect(list.view, &ConnectCloudListView::chosen, this, [this](const QModelIndex& index) {
            const auto client = ConnectClient::client(index.data(ConnectCloudListModel::idRole).toString());
            if (m_model && client)
                m_model->choose(*client);
        });
        m_tileLists.append(list);
    }
    const auto revokeButton = [this](const QModelIndex& index, QWidget* parent) {
        const CloudKit kit {m_scheme, QuietPal(m_scheme)};
        auto* revoke = kit.secondaryButton(
            cloudSettingsText("settings.second_brain.revoke_button", "Revoke"), true, parent);
        const QString id = index.data(ConnectCloudListModel::idRole).toString();
        revoke->setObjectName(QStringLiteral("connectRevoke-") + id);
        revoke->setAccessibleName(revoke->text() + QLatin1Char(' ') + index.data(Qt::DisplayRole).toString());
        connect(revoke, &QPushButton::clicked, this, [this, id] {
            if (m_model)
                m_model->askToRevoke(id);
        });
        return revoke;
    };
    m_connectedList = make(1, 1, pal.hairline, ConnectCloudListDelegate::Kind::connectedApp, revokeButton,
        QStringLiteral("connectConnectedList"));
    m_connectedList.view->setChoosable(false);
    m_connectedList.view->setAccessibleName(ConnectCopy::connectedTitle());
    m_chatList = make(1, 1, pal.hairline, ConnectCloudListDelegate::Kind::chatGPTGrant,
        [this, revokeButton](const QModelIndex& index, QWidget* parent) -> QPushButton* {
            if (index.data(ConnectCloudListModel::actionRole).toInt() == int(ConnectCloudListModel::Action::revoke))
                return revokeButton(index, parent);
            const CloudKit kit {m_scheme, QuietPal(m_scheme)};
            auto* again = kit.secondaryButton(cloudText("chatgpt_reconnect"), true, parent);
            again->setObjectName(
                QStringLiteral("connectChatGPTReconnect-") + index.data(ConnectCloudListModel::idRole).toString());
            again->setAccessibleName(again->text() + QLatin1Char(' ') + index.data(Qt::DisplayRole).toString());
            connect(again, &QPushButton::clicked, this, [this] {
                if (m_model)
                    m_model->startChatGPTSetup();
            });
            return again;
        },
        QStringLiteral("connectChatGPTGrants"));
    m_chatList.view->setChoosable(false);
    m_chatList.view->setAccessibleName(cloudText("chatgpt_agents_title"));
}

void ConnectAICloudPane::scheduleRedraw()
{
    // A control's own click may have changed the model: its widget goes on the next turn, not under it.
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, [this] {
        m_redrawPending = false;
        redraw();
    });
}

void ConnectAICloudPane::redraw()
{
    if (!m_model)
        return;
    setUpdatesEnabled(false);
    // The lists outlive a drawing: their rows follow the model in place.
    for (QWidget* view : listViews()) {
        view->hide();
        view->setParent(this);
    }
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = build();
    m_column->insertWidget(0, m_content);
    setUpdatesEnabled(true);
    syncRevokeBox();
}

void ConnectAICloudPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (QWidget* w = window(); w && w != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        w->installEventFilter(this);
    }
    if (m_model)
        m_model->reloadQuietly();
}

bool ConnectAICloudPane::eventFilter(QObject* watched, QEvent* event)
{
    // Back in the window after adding a key elsewhere: the list catches up.
    if (watched == m_watchedWindow && event->type() == QEvent::ActivationChange && m_watchedWindow->isActiveWindow()
        && m_model && isVisible())
        m_model->reloadQuietly();
    return QWidget::eventFilter(watched, event);
}

void ConnectAICloudPane::backToAllApps()
{
    if (m_model)
        m_model->backToPicker();
}

void ConnectAICloudPane::syncRevokeBox()
{
    const auto dialog = m_model ? m_model->revokeDialog() : std::nullopt;
    if (!dialog) {
        if (m_revokeBox) {
            QMessageBox* box = m_revokeBox;
            m_revokeBox = nullptr;
            box->close();
            box->deleteLater();
        }
        return;
    }
    if (m_revokeBox && m_revokeBox->property("grantID").toString() == dialog->grantID)
        return;
    if (m_revokeBox) {
        m_revokeBox->disconnect(this);
        m_revokeBox->close();
        m_revokeBox->deleteLater();
    }
    auto* box = new QMessageBox(QMessageBox::Warning, dialog->title, dialog->message, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("connectRevokeDialog"));
    box->setWindowTitle(dialog->title);
    box->setPalette(quietWidgetPalette(m_scheme));
    box->setProperty("grantID", dialog->grantID);
    box->setText(dialog->title);
    box->setInformativeText(dialog->message);
    QPushButton* cancel = box->addButton(dialog->cancelTitle, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("connectRevokeCancel"));
    QPushButton* confirm = box->addButton(dialog->confirmTitle, QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("connectRevokeConfirm"));
    // The toolkit would wrap the message at a third of this width.
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        message->setMinimumWidth(320);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // The clicked button decides, before the box closes: its closing clears the pending target, which by then the
    // confirmation has already taken.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm && m_model)
            m_model->startRevoke();
    });
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (m_revokeBox == box) {
            m_revokeBox = nullptr;
            box->deleteLater();
        }
        if (m_model)
            m_model->cancelRevoke();
    });
    m_revokeBox = box;
    box->open();
}

QString ConnectAICloudPane::markdown(const QString& text, bool* rich)
{
    QTextDocument doc;
    doc.setMarkdown(text, QTextDocument::MarkdownNoHTML);
    const QString plain = doc.toPlainText();
    if (plain.trimmed().isEmpty() != text.trimmed().isEmpty() || doc.blockCount() != 1) {
        if (rich)
            *rich = false;
        return text;
    }
    if (rich)
        *rich = true;
    // The paragraph's body only: the label supplies font and colour.
    QString html = doc.toHtml();
    const qsizetype p = html.indexOf(QLatin1String("<p"));
    const qsizetype open = p < 0 ? -1 : html.indexOf(QLatin1Char('>'), p);
    const qsizetype close = html.lastIndexOf(QLatin1String("</p>"));
    if (open < 0 || close < open) {
        if (rich)
            *rich = false;
        return text;
    }
    return html.mid(open + 1, close - open - 1);
}

QList<QList<ConnectClient>> ConnectAICloudPane::pairs(const QList<ConnectClient>& clients)
{
    QList<QList<ConnectClient>> rows;
    for (qsizetype i = 0; i < clients.size(); i += 2)
        rows.append(clients.mid(i, 2));
    return rows;
}

QString ConnectAICloudPane::initials(const QString& name)
{
    QString out;
    for (const QChar c : name)
        if (c.isLetter() && out.size() < 2)
            out.append(c);
    return out;
}

QWidget* ConnectAICloudPane::build()
{
    Model& model = *m_model;
    const CloudKit kit {m_scheme, QuietPal(m_scheme)};
    const QuietPal& pal = kit.pal;
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("connectCloudContent"));
    auto* col = new QVBoxLayout(root);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->setAlignment(Qt::AlignTop);

    using PS = Model::PaneState;
    using BS = ConnectAIBlockedCard::State;
    const PS ps = model.state();
    const BS bs = ps == PS::signedOut ? BS::signedOut
        : ps == PS::notConfigured     ? BS::notConfigured
        : ps == PS::error             ? BS::loadFailed
        : ps == PS::loading           ? BS::loading
        : ps == PS::vaultOff          ? BS::vaultOff
                                      : BS::ready;

    if (const auto card = ConnectAIBlockedCard::card(bs)) {
        auto* frame = new CloudPanel(pal.panelSub, 10, pal.keyline, root);
        frame->setObjectName(QStringLiteral("connectAIBlockedCard"));
        auto* v = new QVBoxLayout(frame);
        v->setContentsMargins(20, 20, 20, 20);
        v->setSpacing(10);
        auto* title = kit.heading(card->title, frame);
        title->setObjectName(QStringLiteral("connectAICardTitle"));
        v->addWidget(title);
        v->addWidget(kit.bodyText(card->body, frame));
        v->addSpacing(6);
        auto* action = kit.primaryButton(card->actionTitle, true, frame);
        action->setObjectName(QStringLiteral("connectAICardAction"));
        v->addWidget(action, 0, Qt::AlignLeft);
        if (card->caption)
            v->addWidget(kit.helper(*card->caption, frame));
        const auto act = card->action;
        connect(action, &QPushButton::clicked, this, [this, act] {
            switch (act) {
            case ConnectAIBlockedCard::Action::signIn:
                if (m_onSignIn)
                    m_onSignIn();
                break;
            case ConnectAIBlockedCard::Action::openCloudVault:
                if (m_model && m_model->deps().openURL)
                    m_model->deps().openURL(Model::cloudVaultWebURL());
                break;
            case ConnectAIBlockedCard::Action::retry:
                if (m_onRetry)
                    m_onRetry();
                break;
            }
        });
        col->addWidget(frame);
        return root;
    }
    if (bs == BS::loading) {
        auto* line = kit.helper(cloudText("loading"), root);
        line->setObjectName(QStringLiteral("connectLoading"));
        col->addWidget(line);
        return root;
    }

    const auto crumb = [&](QWidget* parent) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* back = new QPushButton(cloudText("all_apps"), parent);
        back->setObjectName(QStringLiteral("connectAllApps"));
        back->setCursor(Qt::PointingHandCursor);
        back->setIcon(QIcon(DesktopSymbol::pixmapOrGlyph(
            QStringLiteral("chevron.left"), QStringLiteral("\u2039"), pal.soft, 11, true)));
        back->setIconSize(QSize(11, 11));
        back->setFlat(true);
        back->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                           "font-size: 12.5px; font-weight: 500; padding: 0; text-align: left; }")
                                .arg(cloudCss(pal.soft)));
        connect(back, &QPushButton::clicked, this, &ConnectAICloudPane::backToAllApps);
        row->addWidget(back);
        row->addStretch(1);
        if (const auto step = m_model->stepLabel()) {
            auto* label = cloudLabel(*step, 12, QFont::Normal, pal.faint, parent, false);
            label->setObjectName(QStringLiteral("connectStepLabel"));
            row->addWidget(label);
        }
        col->addLayout(row);
        col->addSpacing(12);
    };

    const Model::Screen screen = model.screen();
    const QDateTime now = model.deps().now ? model.deps().now() : QDateTime::currentDateTimeUtc();

    if (screen.kind == Model::Screen::Case::picker) {
        // The picker.
        col->addWidget(kit.sectionTitle(ConnectCopy::chooseTitle(), root));
        col->addSpacing(4);
        col->addWidget(kit.helper(ConnectCopy::chooseHelp(), root));
        col->addSpacing(10);
        qsizetype groupIndex = 0;
        for (const ConnectPicker::Group& group : ConnectPicker::groups(ConnectClient::all())) {
            col->addSpacing(14);
            auto* title = cloudLabel(group.title.toUpper(), 10.5, QFont::DemiBold, pal.faint, root, false);
            QFont f = title->font();
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            title->setFont(f);
            col->addWidget(title);
            col->addSpacing(8);
            if (groupIndex < m_tileLists.size()) {
                const CloudList& list = m_tileLists[groupIndex];
                list.model->setItems(ConnectCloudListModel::tiles(group.clients));
                col->addWidget(list.view);
                list.view->setVisible(true);
            }
            ++groupIndex;
        }

        // Connected apps.
        col->addSpacing(32);
        col->addWidget(kit.sectionTitle(ConnectCopy::connectedTitle(), root));
        col->addSpacing(4);
        auto* count = kit.helper(model.countLine(), root);
        count->setObjectName(QStringLiteral("connectCountLine"));
        col->addWidget(count);
        col->addSpacing(10);
        auto* card = new CloudPanel(pal.panelSub, 10, pal.keyline, root);
        card->setObjectName(QStringLiteral("connectConnectedCard"));
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(1, 1, 1, 1);
        rows->setSpacing(0);
        const auto connectedRows = ConnectedApps::rows(model.grants(), model.appMap(), now);
        if (connectedRows.isEmpty()) {
            auto* empty = cloudLabel(cloudText("empty"), 12, QFont::Normal, pal.faint, card);
            empty->setObjectName(QStringLiteral("connectEmpty"));
            empty->setContentsMargins(15, 15, 15, 15);
            rows->addWidget(empty);
        }
        m_connectedList.model->setItems(ConnectCloudListModel::connectedApps(connectedRows, now, model.isRevoking()));
        rows->addWidget(m_connectedList.view);
        m_connectedList.view->setVisible(!connectedRows.isEmpty());
        col->addWidget(card);
        if (const auto error = model.revokeError()) {
            col->addSpacing(8);
            auto* line = kit.errorLine(*error, root);
            line->setObjectName(QStringLiteral("connectRevokeError"));
            col->addWidget(line);
        }

        // Privacy.
        col->addSpacing(32);
        col->addWidget(kit.sectionTitle(ConnectCopy::privacyTitle(), root));
        col->addSpacing(10);
        auto* privacy = new CloudPanel(pal.panelSub, 10, pal.keyline, root);
        auto* pv = new QVBoxLayout(privacy);
        pv->setContentsMargins(16, 16, 16, 16);
        pv->setSpacing(8);
        pv->addWidget(kit.helper(ConnectCopy::privacyLead(), privacy));
        for (const QString& point : ConnectCopy::privacyPoints()) {
            auto* h = new QHBoxLayout;
            h->setSpacing(8);
            auto* dotBox = new QVBoxLayout;
            dotBox->setContentsMargins(0, 7, 0, 0);
            dotBox->addWidget(new CloudDot(pal.faint, 4, privacy));
            dotBox->addStretch(1);
            h->addLayout(dotBox);
            h->addWidget(kit.bodyText(point, privacy), 1);
            pv->addLayout(h);
        }
        col->addWidget(privacy);
        return root;
    }

    const ConnectClient client = screen.client ? *screen.client : *ConnectClient::client(QStringLiteral("chatgpt"));

    if (screen.kind == Model::Screen::Case::setup) {
        crumb(root);
        col->addWidget(kit.heading(ConnectCopy::format(QStringLiteral("connect_title"), {client.name}), root));
        col->addSpacing(6);
        col->addWidget(kit.bodyText(ConnectCopy::format(QStringLiteral("setup_lead"), {client.name}), root));
        col->addSpacing(18);
        col->addWidget(kit.label(cloudText("access_label"), root));
        col->addSpacing(8);
        for (const ConnectAccess access : {ConnectAccess::read, ConnectAccess::create, ConnectAccess::full}) {
            const bool selected = model.access() == access;
            auto* option = new CloudPressable(m_scheme,
                {QuietHoverRole::row, 8, selected ? pal.panelSub : QColor(Qt::transparent),
                    selected ? cloudAlpha(pal.ink, 0.5) : pal.keyline, false, 1.0},
                root);
            option->setObjectName(QStringLiteral("connectAccess-") + QString::number(int(access)));
            option->setText(ConnectAccessText::label(access));
            option->setCheckable(true);
            option->setChecked(selected);
            auto* h = new QHBoxLayout(option);
            h->setContentsMargins(12, 12, 12, 12);
            h->setSpacing(10);
            auto* icon = new QLabel(option);
            icon->setPixmap(selected ? DesktopSymbol::pixmapOrGlyph(QStringLiteral("largecircle.fill.circle"),
                                           QStringLiteral("\u25C9"), pal.ink, 13, false)
                                     : DesktopSymbol::pixmapOrGlyph(
                                           QStringLiteral("circle"), QStringLiteral("\u25CB"), pal.faint, 13, false));
            icon->setContentsMargins(0, 1, 0, 0);
            h->addWidget(icon, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(cloudLabel(ConnectAccessText::label(access), 13, QFont::Medium, pal.ink, option));
            texts->addWidget(cloudLabel(ConnectAccessText::help(access), 12, QFont::Normal, pal.faint, option));
            h->addLayout(texts, 1);
            cloudPassClicks(option);
            connect(option, &QAbstractButton::clicked, this, [this, access] {
                if (m_model)
                    m_model->setAccess(access);
            });
            col->addWidget(option);
            col->addSpacing(8);
        }
        col->addSpacing(10);
        col->addWidget(kit.label(cloudText("expiry_label"), root));
        col->addSpacing(8);
        auto* track = new CloudPanel(cloudAlpha(pal.ink, 0.06), 7, Qt::transparent, root);
        auto* segs = new QHBoxLayout(track);
        segs->setContentsMargins(0, 0, 0, 0);
        segs->setSpacing(0);
        using Expiry = apiclient::CloudGrantsClient::Expiry;
        for (const Expiry expiry : {Expiry::days30, Expiry::days90, Expiry::days365}) {
            const bool selected = model.expiry() == expiry;
            const int days = expiry == Expiry::days30 ? 30 : expiry == Expiry::days90 ? 90 : 365;
            auto* holder = new QWidget(track);
            auto* hl = new QHBoxLayout(holder);
            hl->setContentsMargins(2, 2, 2, 2);
            auto* seg = new CloudPressable(m_scheme,
                {QuietHoverRole::row, 6, selected ? pal.panelSub : QColor(Qt::transparent), Qt::transparent, false, 1.0},
                holder);
            seg->setObjectName(QStringLiteral("connectExpiry-%1").arg(days));
            const QString text = ConnectCopy::format(QStringLiteral("expiry_days"), {qint64(days)});
            seg->setText(text);
            seg->setCheckable(true);
            seg->setChecked(selected);
            seg->setFixedHeight(28);
            auto* sl = new QHBoxLayout(seg);
            sl->setContentsMargins(14, 0, 14, 0);
            sl->addWidget(cloudLabel(text, 12.5, selected ? QFont::DemiBold : QFont::Normal, selected ? pal.ink : pal.soft,
                seg, false));
            cloudPassClicks(seg);
            connect(seg, &QAbstractButton::clicked, this, [this, expiry] {
                if (m_model)
                    m_model->setExpiry(expiry);
            });
            hl->addWidget(seg);
            segs->addWidget(holder);
        }
        auto* trackRow = new QHBoxLayout;
        trackRow->addWidget(track);
        trackRow->addStretch(1);
        col->addLayout(trackRow);
        if (model.expiry() == Expiry::days90) {
            col->addSpacing(6);
            col->addWidget(kit.helper(cloudText("expiry_default"), root));
        }
        col->addSpacing(22);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        auto* create = kit.primaryButton(cloudText("create_button"), !model.isCreating(), root);
        create->setObjectName(QStringLiteral("connectCreateKey"));
        connect(create, &QPushButton::clicked, this, [this] {
            if (m_model)
                m_model->createKey();
        });
        buttons->addWidget(create);
        auto* count = kit.helper(model.isCreating()
                ? cloudText("creating")
                : ConnectCopy::format(QStringLiteral("keys_in_use"),
                      {qint64(ConnectedApps::activeCount(model.grants(), now)), qint64(Model::maxKeys)}),
            root);
        count->setObjectName(QStringLiteral("connectKeysInUse"));
        buttons->addWidget(count, 1);
        col->addLayout(buttons);
        if (const auto error = model.createError()) {
            col->addSpacing(10);
            auto* line = kit.errorLine(*error, root);
            line->setObjectName(QStringLiteral("connectCreateError"));
            col->addWidget(line);
        }
        return root;
    }

    if (screen.kind == Model::Screen::Case::reveal) {
        crumb(root);
        col->addWidget(kit.heading(ConnectCopy::format(QStringLiteral("connect_title"), {client.name}), root));
        if (const auto& revealed = model.revealed()) {
            col->addSpacing(6);
            const int days = revealed->expiry == apiclient::CloudGrantsClient::Expiry::days30 ? 30
                : revealed->expiry == apiclient::CloudGrantsClient::Expiry::days90             ? 90
                                                                                               : 365;
            auto* made = kit.bodyText(
                ConnectCopy::format(QStringLiteral("key_made"), {ConnectAccessText::label(revealed->access), qint64(days)}),
                root);
            made->setObjectName(QStringLiteral("connectKeyMade"));
            col->addWidget(made);
        }
        col->addSpacing(14);
        auto* items = new QVBoxLayout;
        items->setSpacing(12);
        if (const auto& oneClick = model.oneClick()) {
            using C = Model::OneClickStatus::Case;
            QString title, detail;
            bool ok = false;
            switch (oneClick->kind) {
            case C::opened:
                title = ConnectCopy::format(QStringLiteral("opened"), {client.name});
                detail = ConnectCopy::format(QStringLiteral("opened_help"), {client.name});
                ok = true;
                break;
            case C::openFailed:
                title = ConnectCopy::format(QStringLiteral("open_failed"), {client.name});
                detail = cloudText("open_failed_help");
                break;
            case C::ran:
                title = cloudText("ran_command");
                detail = cloudText("ran_command_help");
                ok = true;
                break;
            case C::claudeNotFound:
                title = cloudText("claude_not_found");
                detail = cloudText("claude_not_found_help");
                break;
            case C::commandFailed:
                title = cloudText("command_failed");
                detail = oneClick->message;
                break;
            }
            auto* card = kit.status(title, detail, ok, root);
            card->setObjectName(QStringLiteral("connectOneClick"));
            items->addWidget(card);
        }
        items->addWidget(kit.warn(cloudText("show_once"), root));
        if (client.kind == ConnectClient::Kind::deepLink)
            items->addWidget(kit.helper(cloudText("oneclick_fallback"), root));
        else if (client.kind == ConnectClient::Kind::command)
            items->addWidget(kit.helper(cloudText("command_fallback"), root));
        else if (client.kind == ConnectClient::Kind::paste)
            items->addWidget(kit.steps(ConnectCopy::clientSteps(client), root));
        for (const Model::RevealBlock& block : model.revealBlocks()) {
            auto* panel = new CloudPanel(cloudAlpha(pal.ink, 0.06), 8, Qt::transparent, root);
            panel->setObjectName(QStringLiteral("connectBlock-") + block.id);
            auto* v = new QVBoxLayout(panel);
            v->setContentsMargins(12, 12, 12, 12);
            v->setSpacing(6);
            v->addWidget(cloudLabel(block.title, 11, QFont::Medium, pal.faint, panel));
            auto* h = new QHBoxLayout;
            h->setSpacing(10);
            auto* value = new CloudValueText(block.text, cloudMono(12), pal.ink, panel);
            value->setObjectName(QStringLiteral("connectBlockText"));
            h->addWidget(value, 1, Qt::AlignTop);
            auto* copyButton = kit.copyChip(model.copiedIDs().contains(block.id), block.copyLabel, panel);
            copyButton->setObjectName(QStringLiteral("connectCopy-") + block.id);
            copyButton->setAccessibleName(block.copyLabel + QLatin1Char(' ') + block.title);
            const Model::RevealBlock copied = block;
            connect(copyButton, &QPushButton::clicked, this, [this, copied] {
                if (m_model)
                    m_model->copy(copied);
            });
            h->addWidget(copyButton, 0, Qt::AlignTop);
            v->addLayout(h);
            items->addWidget(panel);
        }
        if (const auto note = ConnectCopy::clientNote(client))
            items->addWidget(kit.helper(*note, root));

        // The connection test.
        auto* testRow = new QHBoxLayout;
        testRow->setSpacing(10);
        const bool testing = model.probe().kind == Model::ProbeState::Case::testing;
        auto* test = kit.secondaryButton(cloudText("test_button"), !testing, root);
        test->setObjectName(QStringLiteral("connectTest"));
        connect(test, &QPushButton::clicked, this, [this] {
            if (m_model)
                m_model->testConnection();
        });
        testRow->addWidget(test);
        if (testing) {
            auto* spinner = new QProgressBar(root);
            spinner->setRange(0, 0);
            spinner->setFixedSize(48, 6);
            spinner->setTextVisible(false);
            testRow->addWidget(spinner);
            auto* line = kit.helper(cloudText("testing"), root);
            line->setObjectName(QStringLiteral("connectTesting"));
            testRow->addWidget(line);
        }
        testRow->addStretch(1);
        items->addLayout(testRow);
        if (model.probe().kind == Model::ProbeState::Case::done) {
            const auto copy = CloudMCPProbe::copy(model.probe().result);
            auto* result = kit.status(copy.title, copy.help, copy.ok, root);
            result->setObjectName(QStringLiteral("connectTestResult"));
            items->addWidget(result);
        }
        col->addLayout(items);
        col->addSpacing(22);
        auto* closing = new QHBoxLayout;
        closing->setSpacing(12);
        auto* saved = kit.primaryButton(cloudText("saved_button"), true, root);
        saved->setObjectName(QStringLiteral("connectSaved"));
        connect(saved, &QPushButton::clicked, this, &ConnectAICloudPane::backToAllApps);
        closing->addWidget(saved);
        closing->addWidget(kit.helper(ConnectCopy::format(QStringLiteral("saved_help"), {client.name}), root), 1);
        col->addLayout(closing);
        return root;
    }

    if (screen.kind == Model::Screen::Case::soon) {
        crumb(root);
        col->addWidget(kit.heading(ConnectCopy::format(QStringLiteral("connect_title"), {client.name}), root));
        col->addSpacing(6);
        col->addWidget(kit.bodyText(ConnectCopy::soonDetail(client), root));
        col->addSpacing(14);
        auto* card = new CloudPanel(pal.panelSub, 10, pal.keyline, root);
        card->setObjectName(QStringLiteral("connectSoonCard"));
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(16, 16, 16, 16);
        auto* pill = new QuietPillView(cloudText("group_coming_soon"), false, 18, card);
        pill->setScheme(m_scheme);
        h->addWidget(pill);
        h->addStretch(1);
        col->addWidget(card);
        return root;
    }

    // ChatGPT.
    crumb(root);
    col->addWidget(kit.heading(ConnectCopy::format(QStringLiteral("connect_title"), {QStringLiteral("ChatGPT")}), root));
    col->addSpacing(14);
    auto* items = new QVBoxLayout;
    items->setSpacing(12);
    const auto chatClient = ConnectClient::client(QStringLiteral("chatgpt"));
    if (const auto url = ChatGPTConnect::serverURL(model.chatGPTConnection(), model.mcpURL())) {
        auto* panel = new CloudPanel(cloudAlpha(pal.ink, 0.06), 8, Qt::transparent, root);
        panel->setObjectName(QStringLiteral("connectChatGPTServerURL"));
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(12, 12, 12, 12);
        v->setSpacing(6);
        const QString caption = cloudText("block_server_url");
        v->addWidget(cloudLabel(caption, 11, QFont::Medium, pal.faint, panel));
        auto* h = new QHBoxLayout;
        h->setSpacing(10);
        auto* value = new CloudValueText(*url, cloudMono(12), pal.ink, panel);
        value->setObjectName(QStringLiteral("connectChatGPTServerURLText"));
        h->addWidget(value, 1, Qt::AlignTop);
        const QString copyText = cloudSettingsText("settings.quiet.copy_button", "Copy");
        auto* chip = kit.copyChip(model.chatGPTCopied().contains(Model::ChatGPTCopyTarget::serverURL), copyText, panel);
        chip->setObjectName(QStringLiteral("connectChatGPTCopyURL"));
        chip->setAccessibleName(copyText + QLatin1Char(' ') + caption);
        connect(chip, &QPushButton::clicked, this, [this] {
            if (m_model)
                m_model->copyChatGPT(Model::ChatGPTCopyTarget::serverURL);
        });
        h->addWidget(chip, 0, Qt::AlignTop);
        v->addLayout(h);
        items->addWidget(panel);
    }
    if (chatClient)
        items->addWidget(kit.steps(ConnectCopy::clientSteps(*chatClient), root));
    items->addWidget(kit.bodyText(ChatGPTConnect::authLine(), root));
    if (chatClient)
        if (const auto note = ConnectCopy::clientNote(*chatClient))
            items->addWidget(kit.helper(*note, root));
    auto* guide = new QPushButton(cloudText("chatgpt_guide"), root);
    guide->setObjectName(QStringLiteral("connectChatGPTGuide"));
    guide->setCursor(Qt::PointingHandCursor);
    guide->setFlat(true);
    guide->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0; "
                                        "font-size: 12.5px; font-weight: 500; text-decoration: underline; text-align: left; }")
                             .arg(cloudCss(pal.ink)));
    connect(guide, &QPushButton::clicked, this, [this] {
        if (m_model && m_model->deps().openURL)
            m_model->deps().openURL(ChatGPTConnect::guideURL());
    });
    items->addWidget(guide, 0, Qt::AlignLeft);
    col->addLayout(items);
    col->addSpacing(24);

    // Connected agents.
    auto* header = new QHBoxLayout;
    header->addWidget(kit.sectionTitle(cloudText("chatgpt_agents_title"), root));
    header->addStretch(1);
    auto* recheck = kit.secondaryButton(cloudText("chatgpt_recheck"), !model.chatGPTRechecking(), root);
    recheck->setObjectName(QStringLiteral("connectChatGPTRecheck"));
    connect(recheck, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->recheckChatGPT();
    });
    header->addWidget(recheck);
    col->addLayout(header);
    col->addSpacing(8);
    auto* readiness = kit.helper(
        ChatGPTConnect::readinessText(ChatGPTConnect::readiness(model.chatGPTConnection(), model.mcpURL())), root);
    readiness->setObjectName(QStringLiteral("connectChatGPTReadiness"));
    col->addWidget(readiness);
    col->addSpacing(10);
    if (model.chatGPTLoadFailed()) {
        auto* h = new QHBoxLayout;
        h->setSpacing(10);
        h->addWidget(kit.errorLine(ChatGPTConnect::loadErrorText(), root), 1);
        auto* retry = kit.secondaryButton(cloudText("retry_button"), !model.chatGPTRechecking(), root);
        retry->setObjectName(QStringLiteral("connectChatGPTRetry"));
        connect(retry, &QPushButton::clicked, this, [this] {
            if (m_model)
                m_model->recheckChatGPT();
        });
        h->addWidget(retry);
        col->addLayout(h);
        col->addSpacing(10);
    }
    auto* card = new CloudPanel(pal.panelSub, 10, pal.keyline, root);
    card->setObjectName(QStringLiteral("connectChatGPTCard"));
    auto* cv = new QVBoxLayout(card);
    cv->setContentsMargins(1, 1, 1, 1);
    cv->setSpacing(0);
    {
        auto* guided = new QWidget(card);
        auto* gv = new QVBoxLayout(guided);
        gv->setContentsMargins(15, 12, 15, 12);
        gv->setSpacing(10);
        const auto phase = model.chatGPTPhase();
        using P = ChatGPTConnect::Phase::Case;
        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        if (phase.kind == P::waiting) {
            auto* spinner = new QProgressBar(guided);
            spinner->setRange(0, 0);
            spinner->setFixedSize(36, 6);
            spinner->setTextVisible(false);
            top->addWidget(spinner);
        }
        auto* phaseText = kit.bodyText(ChatGPTConnect::phaseText(phase), guided);
        phaseText->setObjectName(QStringLiteral("connectChatGPTPhase"));
        top->addWidget(phaseText, 1);
        QPushButton* action = nullptr;
        if (phase.kind == P::waiting) {
            action = kit.secondaryButton(cloudText("chatgpt_stop"), true, guided);
            action->setObjectName(QStringLiteral("connectChatGPTStop"));
            connect(action, &QPushButton::clicked, this, [this] {
                if (m_model)
                    m_model->stopChatGPTWait();
            });
        } else if (phase.kind == P::revoked || phase.kind == P::idle) {
            action = kit.primaryButton(cloudText(phase.kind == P::revoked ? "chatgpt_start_again" : "chatgpt_start"), true, guided);
            action->setObjectName(QStringLiteral("connectChatGPTStart"));
            connect(action, &QPushButton::clicked, this, [this] {
                if (m_model)
                    m_model->startChatGPTSetup();
            });
        }
        if (action)
            top->addWidget(action, 0, Qt::AlignVCenter);
        gv->addLayout(top);
        if (phase.kind == P::waiting && phase.tooLong)
            gv->addWidget(kit.helper(ChatGPTConnect::tooLongText(), guided));
        if (phase.kind == P::connected && phase.grant) {
            auto* test = new QVBoxLayout;
            test->setSpacing(8);
            test->addWidget(kit.helper(ChatGPTConnect::vaultLine(phase.grant->scopes), guided));
            const QString testLabel = cloudText("chatgpt_test_label");
            test->addWidget(kit.label(testLabel, guided));
            auto* box = new CloudPanel(cloudAlpha(pal.ink, 0.06), 8, Qt::transparent, guided);
            auto* bh = new QHBoxLayout(box);
            bh->setContentsMargins(10, 10, 10, 10);
            bh->setSpacing(10);
            auto* prompt = cloudLabel(ChatGPTConnect::testPrompt(), 12, QFont::Normal, pal.ink, box);
            prompt->setFont(cloudMono(12));
            prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
            prompt->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            prompt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            bh->addWidget(prompt, 1);
            const QString copyText = cloudSettingsText("settings.quiet.copy_button", "Copy");
            auto* chip = kit.copyChip(model.chatGPTCopied().contains(Model::ChatGPTCopyTarget::testPrompt), copyText, box);
            chip->setObjectName(QStringLiteral("connectChatGPTCopyPrompt"));
            chip->setAccessibleName(copyText + QLatin1Char(' ') + testLabel);
            connect(chip, &QPushButton::clicked, this, [this] {
                if (m_model)
                    m_model->copyChatGPT(Model::ChatGPTCopyTarget::testPrompt);
            });
            bh->addWidget(chip, 0, Qt::AlignTop);
            test->addWidget(box);
            const auto call = model.chatGPTToolCall();
            auto* result = new QHBoxLayout;
            result->setSpacing(8);
            result->addWidget(new CloudDot(call ? pal.mint : pal.faint, 8, guided));
            result->addWidget(cloudLabel(ChatGPTConnect::testLine(call, now, QLocale()), 12, QFont::Normal,
                                  call ? pal.ink : pal.soft, guided),
                1);
            test->addLayout(result);
            gv->addLayout(test);
        }
        cv->addWidget(guided);
    }
    const auto chatRows = model.chatGPTRows();
    if (!chatRows.isEmpty()) {
        auto* rule = new QWidget(card);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(cloudCss(pal.hairline)));
        cv->addWidget(rule);
    }
    m_chatList.model->setItems(ConnectCloudListModel::chatGPTGrants(chatRows, model.isRevoking()));
    cv->addWidget(m_chatList.view);
    m_chatList.view->setVisible(!chatRows.isEmpty());
    col->addWidget(card);
    if (chatRows.isEmpty()) {
        col->addSpacing(8);
        col->addWidget(kit.helper(cloudText("chatgpt_empty"), root));
    } else if (chatRows.size() > 1) {
        col->addSpacing(8);
        col->addWidget(kit.helper(cloudText("chatgpt_multiple"), root));
    }
    if (const auto& notice = model.chatGPTRevokeNotice()) {
        col->addSpacing(8);
        col->addWidget(kit.helper(*notice, root));
    }
    if (const auto& error = model.revokeError()) {
        col->addSpacing(8);
        col->addWidget(kit.errorLine(*error, root));
    }
    return root;
}

} // namespace tollvane
