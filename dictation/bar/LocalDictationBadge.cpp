#include "dictation/bar/LocalDictationBadge.h"

#include <QStringList>
#include <QUrl>

namespace tollvane {

bool LocalDictationBadge::isLoopbackHost(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // Brackets of an IPv6 literal are gone here, and IPv4 forms are normalised as the client resolves them.
    const QString host = url.host();
    if (host.isEmpty())
        return false;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (host == QLatin1String("::1"))
        return true;
    return isIPv4LoopbackLiteral(host);
}

bool LocalDictationBadge::isIPv4LoopbackLiteral(const QString& host)
{
    const QStringList pieces = host.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 4)
        return false;
    int first = -1;
    for (int i = 0; i < 4; ++i) {
        const QString& piece = pieces[i];
        if (piece.isEmpty() || piece.size() > 3)
            return false;
        for (QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        // A leading zero is octal to the resolver; it never names the decimal value it looks like.
        if (piece.size() > 1 && piece.front() == QLatin1Char('0'))
            return false;
        const int value = piece.toInt();
        if (value > 255)
            return false;
        if (i == 0)
            first = value;
    }
    return first == 127;
}

} // namespace tollvane
