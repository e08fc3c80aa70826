#include "design/DesktopSymbol.h"

#include <QDir>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QStandardPaths>

#include <cmath>

namespace tollvane {

namespace {

void useInstalledThemes()
{
    static const bool done = [] {
        // Without a desktop the search path can lack the system's icon folders too.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = QDir(data).filePath(QStringLiteral("icons"));
            if (!paths.contains(icons) && QDir(icons).exists())
                paths << icons;
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("hicolor"));
        const QString fallback = QIcon::fallbackThemeName();
        if (fallback.isEmpty() || fallback == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)done;
}

} // namespace

QString DesktopSymbol::iconName(const QString& name)
{
    static const QHash<QString, QString> themed = {
        // The settings rail.
        {"person.crop.circle", "avatar-default-symbolic"},
        {"star", "starred-symbolic"},
        {"mic", "audio-input-microphone-symbolic"},
        {"wand.and.stars", "applications-science-symbolic"},
        {"person.2", "system-users-symbolic"},
        {"hand.raised", "security-high-symbolic"},
        {"gearshape.2", "preferences-system-symbolic"},
        {"questionmark.bubble", "help-about-symbolic"},
        {"circle.lefthalf.filled", "display-brightness-symbolic"},
        {"powerplug", "network-wired-symbolic"},
        {"circle.dashed", "content-loading-symbolic"},
        {"chevron.left", "go-previous-symbolic"},
        // The sidebar's entries and footer.
        {"house", "go-home-symbolic"},
        // Banners.
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"info.circle.fill", "dialog-information-symbolic"},
        {"tray", "mail-inbox-symbolic"},
        {"doc.text", "text-x-generic-symbolic"},
        {"checkmark.circle", "object-select-symbolic"},
        {"iphone", "phone-symbolic"},
        {"folder", "folder-symbolic"},
        {"questionmark.circle", "help-about-symbolic"},
        {"gearshape", "preferences-system-symbolic"},
    };
    return themed.value(name, name);
}

QPixmap DesktopSymbol::pixmap(const QString& name, const QColor& color, double size, qreal dpr)
{
    useInstalledThemes();
    const QIcon icon = QIcon::fromTheme(iconName(name));
    if (icon.isNull())
        return {};
    const int px = int(std::lround(size * dpr));
    QPixmap pm = icon.pixmap(QSize(px, px));
    if (pm.isNull())
        return {};
    // Symbolic icons are one colour: keep their shape, paint it in the caller's colour.
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QPixmap DesktopSymbol::pixmapOrGlyph(const QString& name, const QString& glyph, const QColor& color, int px, bool bold)
{
    QPixmap pm = pixmap(name, color, px, 2.0);
    if (!pm.isNull())
        return pm;
    pm = QPixmap(px * 2, px * 2);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    QFont font;
    font.setPixelSize(px * 2);
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(pm.rect(), Qt::AlignCenter, glyph);
    painter.end();
    pm.setDevicePixelRatio(2.0);
    return pm;
}

} // namespace tollvane
