#include "packages/TollvaneVaultCrypto/VaultPasswordStrength.h"

#include <QTextBoundaryFinder>
#include <functional>

namespace vaultcrypto {

namespace {

// Calls `each` with every grapheme cluster's first code point.
void forEachCharacter(const QString& text, const std::function<void(char32_t)>& each)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = text.size();
        const QChar high = text.at(start);
        char32_t code = high.unicode();
        if (high.isHighSurrogate() && start + 1 < end)
            code = QChar::surrogateToUcs4(high, text.at(start + 1));
        each(code);
        start = end;
    }
}

// 0 lower-case letter, 1 upper-case letter, 2 number, 3 anything else.
int classOf(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Letter_Lowercase:
        return 0;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Titlecase:
        return 1;
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return 2;
    default:
        return 3;
    }
}

} // namespace

int VaultPasswordStrength::length(const QString& password)
{
    int n = 0;
    forEachCharacter(password, [&](char32_t) { ++n; });
    return n;
}

int VaultPasswordStrength::classCount(const QString& password)
{
    bool seen[4] = {false, false, false, false};
    forEachCharacter(password, [&](char32_t code) { seen[classOf(code)] = true; });
    return int(seen[0]) + int(seen[1]) + int(seen[2]) + int(seen[3]);
}

VaultPasswordStrength VaultPasswordStrength::evaluate(const QString& password)
{
    const int classes = classCount(password);
    const int n = length(password);
    if (n < minimumLength)
        return {Rating::tooShort, false, classes};
    // Rows by length, columns by 0-1, 2 and 3-4 classes.
    static constexpr Rating table[4][3] = {
        {Rating::weak, Rating::fair, Rating::fair},
        {Rating::fair, Rating::fair, Rating::good},
        {Rating::fair, Rating::good, Rating::strong},
        {Rating::good, Rating::strong, Rating::strong},
    };
    const int row = n < 12 ? 0 : n < 16 ? 1 : n < 20 ? 2 : 3;
    const int column = classes <= 1 ? 0 : classes == 2 ? 1 : 2;
    return {table[row][column], true, classes};
}

} // namespace vaultcrypto
