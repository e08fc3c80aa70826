#include "providers/ProviderReply.h"

#include <QStringDecoder>

namespace tollvane {

QString ProviderReply::excerpt(const QString& text)
{
    return text.left(300);
}

QString ProviderReply::transportError(const HttpError& error)
{
    return excerpt(error.message);
}

QString ProviderReply::bodyError(const QByteArray& body)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        text.clear();
    text.replace(u'\n', u' ');
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return excerpt(text.mid(start, end - start));
}

} // namespace tollvane
