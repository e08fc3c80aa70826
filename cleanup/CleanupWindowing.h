#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace tollvane {

// Cuts a long transcript into windows of bounded size at paragraph and sentence boundaries, so each
// can be cleaned on its own, and puts the cleaned windows back together, falling back to the raw
// window wherever cleanup failed. The raw windows joined give the transcript back exactly. Sizes
// count user-perceived characters. Pure functions.
struct CleanupWindowing {
    struct Cleaned {
        QString text;
        friend bool operator==(const Cleaned&, const Cleaned&) = default;
    };
    struct Rejected {
        QString text; // the raw window
        friend bool operator==(const Rejected&, const Rejected&) = default;
    };
    struct Unreachable {
        friend bool operator==(const Unreachable&, const Unreachable&) = default;
    };
    using WindowResult = std::variant<Cleaned, Rejected, Unreachable>;

    struct Rejoined {
        QString text;
        bool fellBack = false;
        friend bool operator==(const Rejoined&, const Rejoined&) = default;
    };

    struct Sizes {
        int target;
        int threshold; // texts longer than this are windowed
        int hardCutThreshold; // pieces longer than this are cut at white space
    };
    static constexpr Sizes localSizes {600, 750, 750};
    static constexpr Sizes claudeSizes {3000, 4000, 6000};
    static constexpr Sizes defaultSizes {1500, 1800, 3000};
    // "ollama" and "builtin" are local; "claude" (routing and meeting polish) has its own row.
    static Sizes sizes(const QString& provider);

    static QString paragraphPattern() { return QStringLiteral("\\n{2,}"); }
    static QString sentencePattern() { return QStringLiteral("(?<=[.!?])[ \\n]+"); }

    // Pieces that each end with the separator that ended them; joined they give the text.
    static QStringList splitOnRegex(const QString& text, const QString& pattern);
    // The character position after the white-space run met last before `before`; none without one.
    static std::optional<qsizetype> lastWhitespaceCutIndex(const QString& s, qsizetype before);
    static QStringList hardCutIfNeeded(const QString& text, int target, int hardCutThreshold);
    static QStringList splitOversizedParagraph(const QString& paragraph, int target, int hardCutThreshold);
    static QStringList group(const QStringList& pieces, int target);
    static QStringList windows(const QString& text, int target, int threshold, int hardCutThreshold);

    // Each cleaned window followed by the white space that ended its raw window; raw windows where
    // cleanup failed. A window without a result keeps its raw text and counts as fallen back, so no
    // part of the transcript is ever lost; results beyond the windows are ignored.
    static Rejoined rejoin(const QStringList& windows, const QList<WindowResult>& cleaned);
    // The same pieces joined with a blank line, cleaned windows without their trailing white space.
    static Rejoined rejoinWithParagraphBreaks(const QStringList& windows, const QList<WindowResult>& cleaned);
};

} // namespace tollvane
