#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace tollvane {

// A pipe table's column alignment, as its delimiter row gives it.
enum class TableAlignment { left, center, right };

// One block of a note's Markdown, line-oriented: every line is one block except a pipe table, which spans
// its lines. The shared model that the reader, export, tasks, provenance and meeting notes read.
struct NoteBlock {
    struct H1 {
        QString text; // after "# "
        bool operator==(const H1&) const = default;
    };
    struct H2 {
        QString text;
        bool operator==(const H2&) const = default;
    };
    struct H3 {
        QString text;
        bool operator==(const H3&) const = default;
    };
    struct Bullet {
        QString text; // after "- " or "* "
        bool operator==(const Bullet&) const = default;
    };
    struct Ordered {
        qint64 ordinal = 0; // the number as written
        QString text;
        bool operator==(const Ordered&) const = default;
    };
    struct Todo {
        bool done = false;
        QString text; // display text
        qint64 ordinal = 0; // position among the note's checkbox lines
        std::optional<QString> owner;
        bool operator==(const Todo&) const = default;
    };
    struct Quote {
        QString text; // after "> "
        bool operator==(const Quote&) const = default;
    };
    struct Para {
        QString text; // the trimmed line
        bool operator==(const Para&) const = default;
    };
    struct Image {
        QString name;
        bool operator==(const Image&) const = default;
    };
    struct Attachment {
        QString name;
        bool operator==(const Attachment&) const = default;
    };
    struct Code {
        QString text; // one trimmed line of a fenced block, fence lines included
        bool operator==(const Code&) const = default;
    };
    struct Table {
        QList<QString> header;
        QList<TableAlignment> alignment;
        QList<QList<QString>> rows; // each as wide as the header
        bool operator==(const Table&) const = default;
    };
    struct Space {
        bool operator==(const Space&) const = default;
    };
    struct Divider {
        bool operator==(const Divider&) const = default;
    };

    // The cases in declaration order; `kind()` is the variant's index.
    enum class Kind { h1, h2, h3, bullet, ordered, todo, quote, para, image, attachment, code, table, space, divider };
    using Value
        = std::variant<H1, H2, H3, Bullet, Ordered, Todo, Quote, Para, Image, Attachment, Code, Table, Space, Divider>;

    Value value;

    NoteBlock() = default;
    template<class T>
    NoteBlock(T v)
        : value(std::move(v))
    {
    }

    Kind kind() const { return Kind(value.index()); }
    template<class T> const T* as() const { return std::get_if<T>(&value); }
    bool operator==(const NoteBlock&) const = default;
};

} // namespace tollvane
