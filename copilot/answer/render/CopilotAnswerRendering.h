#pragma once
#include "copilot/agent/CopilotContext.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMap>
#include <QString>
#include <QTextLayout>

namespace tollvane {

// One copilot answer as the answer view draws it: a styled line per block and the note each link key stands for.
// A line is its text with format runs (font, colour, and for a note link an underline and the anchor
// "tollvane-answer-note://<key>"); a link target is never put into the text, only its opaque key, so nothing in an
// answer can name a URL the view would follow. Built from the parsed spans, never from markup.
struct CopilotAnswerRendering {
    struct Line {
        enum class Kind { heading, paragraph, bullet, ordered, literal };
        Kind kind = Kind::paragraph;
        int level = 0;
        qint64 number = 0;
        QString text; // the attributed text's characters, or a literal's code
        QList<QTextLayout::FormatRange> formats;
        bool operator==(const Line& other) const
        {
            return kind == other.kind && level == other.level && number == other.number && text == other.text
                && formats == other.formats;
        }
    };

    static constexpr const char* scheme = "tollvane-answer-note";

    QList<Line> lines;
    QMap<QString, QString> targets; // link key: vault-relative note path

    static CopilotAnswerRendering make(const QString& text, const CopilotNoteRouter& router, bool isDark,
        qint64* steps = nullptr);

    static QColor textColor(bool isDark);
    static QColor linkColor(bool isDark);
    // The system font at `points` in the monospaced design.
    static QFont monospaced(double points);

    // The note a link of this rendering stands for: only a "tollvane-answer-note" URL whose host is one of
    // `targets`' keys; any other URL (web, file, unknown key) is none.
    std::optional<QString> noteFor(const QString& url) const;
    // Opens that note through the router; true when the URL was one of this rendering's.
    bool open(const QString& url, const CopilotNoteRouter& router) const;
};

} // namespace tollvane
