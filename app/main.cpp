#include "app/ProgramMain.h"

int main(int argc, char** argv)
{
    return tollvane::endProgram(tollvane::runProgram(argc, argv));
}
