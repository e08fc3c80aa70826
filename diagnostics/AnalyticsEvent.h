#pragma once
#include <QMap>
#include <QString>
#include <variant>

namespace tollvane {

// An event the application may send to product analytics: a fixed snake_case name and flat text properties.
// Never note text, transcripts, paths or messages.
class AnalyticsEvent {
public:
    struct AppError {
        QString area;
        QString code;
    };
    using Payload = std::variant<AppError>;

    AnalyticsEvent(Payload payload)
        : m_payload(std::move(payload))
    {
    }
    static AnalyticsEvent appError(QString area, QString code)
    {
        return AnalyticsEvent(AppError {std::move(area), std::move(code)});
    }

    const Payload& payload() const { return m_payload; }
    QString name() const;
    QMap<QString, QString> properties() const;

private:
    Payload m_payload;
};

} // namespace tollvane
