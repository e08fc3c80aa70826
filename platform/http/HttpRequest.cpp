#include "platform/http/HttpRequest.h"

namespace tollvane {

std::optional<QByteArray> httpHeaderValue(const HttpHeaders& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            field.second = value;
            return;
        }
    }
    headers.emplaceBack(name, value);
}

void HttpRequest::setRangeFrom(qint64 offset)
{
    setHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
}

} // namespace tollvane
