// The child process of the save crash test: saves notes until it is killed.
#include "vault/notes/tests/SaveCrash.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fputs("usage: crash_child <vault root> <first version> plain|sealed\n", stderr);
        return 2;
    }
    tollvane::savecrash::Options options;
    options.vaultRoot = QString::fromLocal8Bit(argv[1]);
    options.sealed = QByteArray(argv[3]) == "sealed";
    tollvane::savecrash::runChild(options, QByteArray(argv[2]).toLongLong());
}
