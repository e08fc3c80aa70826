// Fuzz entry for the vocabulary file: a JSON array of the pieces, read from disk as the model does. Each input is
// one file, checked against a vocabulary of four pieces.
#include "packages/KlavonKit/KlavonContainer/KlavonVocabulary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

using namespace klavon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QDir::tempPath()
        + QStringLiteral("/tollvane-vocabulary-fuzz-%1.json").arg(QCoreApplication::applicationPid());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    const auto vocabulary = KlavonVocabulary::load(path, 4);
    if (vocabulary) {
        for (qint64 i = -1; i <= 4; ++i)
            (void)vocabulary.value().isSpecial(i);
    }
    return 0;
}
