#include "app/ProgramMain.h"
#include "app/testbuild/TestBuildHooks.h"

// The program the roads drive: what their variables ask for is set before anything reads it.
int main(int argc, char** argv)
{
    tollvane::testbuild::installFromEnvironment();
    return tollvane::endProgram(tollvane::runProgram(argc, argv));
}
