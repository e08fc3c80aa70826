#include "diagnostics/AnalyticsEvent.h"

namespace tollvane {

namespace {

template<class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template<class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

QString AnalyticsEvent::name() const
{
    return std::visit(Overloaded {[](const AppError&) { return QStringLiteral("app_error"); }}, m_payload);
}

QMap<QString, QString> AnalyticsEvent::properties() const
{
    return std::visit(Overloaded {[](const AppError& e) {
        return QMap<QString, QString> {{QStringLiteral("area"), e.area}, {QStringLiteral("code"), e.code}};
    }},
        m_payload);
}

} // namespace tollvane
