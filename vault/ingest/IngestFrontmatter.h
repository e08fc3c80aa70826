#pragma once
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace tollvane {

// The inbox file format: "---", flat "key: value" header lines, "---", then the body. Only a flat subset of YAML
// is read, and only double-quoted values of device, tag, duration and cleaned_by are unquoted.
struct IngestFrontmatter {
    struct Parsed {
        QUuid id;
        QDateTime created;
        QDateTime updated;
        QString source;
        QString device;
        bool raw = false;
        std::optional<QString> tag;
        std::optional<qint64> duration;
        QString body;
        std::optional<QString> cleanedBy;
        bool operator==(const Parsed&) const = default;
    };
    struct Malformed {
        QString reason;
        bool operator==(const Malformed&) const = default;
    };
    using Outcome = std::variant<Parsed, Malformed>;

    // `now` stands in for a missing or unreadable "created".
    static Outcome parse(QByteArrayView data, const QDateTime& now = QDateTime::currentDateTimeUtc());
    static QString unquoteYAML(const QString& text);
    // "Z" or an offset, with or without fractional seconds.
    static std::optional<QDateTime> internetDate(const QString& text);
    // The standard 8-4-4-4-12 form, either case, nothing else.
    static std::optional<QUuid> uuid(const QString& text);
};

} // namespace tollvane
