#pragma once
#include "design/ColorScheme.h"
#include "vault/VaultDoc.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace tollvane {

// The notes that carry every wanted tag (whole tags, ignoring case), in input order, among those `isReachable` keeps.
struct TagFilter {
    static VaultDocs apply(
        const VaultDocs& docs, const QStringList& tags, const std::function<bool(const VaultDoc&)>& isReachable);
};

// A tag's stable colour slot out of eight: FNV-1a of the trimmed, lower-cased tag.
struct TagColor {
    static const std::array<quint32, 8>& palette();
    static int index(const QString& tag);
    static quint32 hex(const QString& tag) { return palette()[size_t(index(tag))]; }
};

// Which tags a chip row shows and the "+N" that follows them.
struct TagChipStyle {
    enum class Context { full, dense };
    struct Rendering {
        QStringList shown;
        int hiddenCount = 0;
        std::optional<QString> overflowLabel;
        bool operator==(const Rendering&) const = default;
    };
    static Rendering render(const QStringList& tags, Context context, int denseLimit);
};

// The browsed tags after one is removed (or added), sanitized as a whole.
struct TagBrowserNav {
    struct Change {
        QStringList tags;
        bool operator==(const Change&) const = default;
    };
    static Change removing(const QString& tag, const QStringList& current);
    static Change adding(const QString& tag, const QStringList& current);
};

// The fill and ink of a small coloured capsule: solid with the caller's ink in the light appearance, a faint tint
// of the pastel with the pastel as ink in the dark one.
struct AccentPill {
    static QColor fill(quint32 baseHex, ColorScheme scheme);
    static QColor foreground(quint32 baseHex, ColorScheme scheme, const QColor& lightInk);
    static bool hasBorder(ColorScheme scheme) { return scheme != ColorScheme::dark; }
    static constexpr double borderWidth = 2;
};

// The base colour of a folder pill, by the whole lower-cased folder key.
quint32 folderColorHex(const QString& folder);

} // namespace tollvane
