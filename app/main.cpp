#include "app/ProgramMain.h"

int main(int argc, char** argv)
{
    return tollvane::runProgram(argc, argv);
}
