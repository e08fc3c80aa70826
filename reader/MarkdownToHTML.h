#pragma once
#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace tollvane {

// The HTML flavour of copied note text: a small subset of the note dialect, read line by line apart from the
// editor's parser, but for lists, which nest and hold their items' lines as CommonMark reads them. Pure; never fails:
// what it does not recognise is escaped paragraph text, and raw HTML is always escaped, so the result loads nothing and
// runs nothing the text did not spell out as a link or image.
struct MarkdownToHTML {
    struct ListItem {
        int depth = 0;
        bool ordered = false;
        std::optional<bool> checkbox; // absent: plain item; false: open task; true: done task
        QString text;
        bool operator==(const ListItem&) const = default;
    };
    struct Link {
        QString text;
        QString url;
        int end = 0;
    };

    static QString render(const QString& markdown);

    // What an image becomes in a page that must load nothing: the `src` to write for a target (a data URL), or
    // none, and the image is then named in text. Web images become links, so opening the page fetches nothing.
    using ImageSource = std::function<std::optional<QString>(QStringView target)>;
    // As render, for a self-contained page: "![alt](path)" and "![[name]]" through `images`.
    static QString render(const QString& markdown, const ImageSource& images);

    static QString renderInline(QStringView line);
    static std::optional<int> headingLevel(QStringView trimmedLine);
    static std::optional<ListItem> listItem(QStringView line);
    static QList<QString> tableCells(QStringView line);
    static bool isTableSeparator(QStringView line);
    static QString renderTable(const QList<QList<QString>>& rows);
    static std::optional<Link> parseLink(QStringView chars, int from);
    static std::optional<int> nextRun(QStringView chars, QStringView marker, int from);

    static QString escapeText(QStringView text);
    static QString escapeAttribute(QStringView text);
};

} // namespace tollvane
