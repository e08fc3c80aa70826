#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <optional>

namespace tollvane {

// One node of pasted HTML: an element (lower-case name, decoded attributes, children) or raw text.
struct HTMLNode {
    bool isElement = false;
    QString name; // element
    QMap<QString, QString> attrs; // element
    QList<HTMLNode> children; // element
    QString text; // text node, as in the input

    static HTMLNode element(QString name, QMap<QString, QString> attrs = {}, QList<HTMLNode> children = {});
    static HTMLNode textNode(QString text);
    bool operator==(const HTMLNode&) const = default;
};

// A small, forgiving reader of pasted HTML of our own: it never loads anything and never fails. An element is
// closed by its own end tag, by an enclosing element's end tag or by the end of the input.
struct HTMLParse {
    // Open elements nest at most this deep; deeper start tags are dropped (their content stays), so hostile
    // markup cannot exhaust the stack of the renderer.
    static constexpr int maxDepth = 256;

    static QList<HTMLNode> parse(QStringView html);
    static QString tagName(QStringView tagText);
    static QMap<QString, QString> parseAttributes(QStringView tagText);
    static bool isVoid(QStringView name);
};

struct HTMLText {
    // Comments, style sheets and scripts cut out; an unclosed style sheet or script cuts off the rest.
    static QString stripNonContent(QStringView html);
    // Character references and the named entities the paste knows, in one pass.
    static QString decodeEntities(QStringView text);
};

} // namespace tollvane
