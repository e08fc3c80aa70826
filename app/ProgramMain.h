#pragma once

namespace tollvane {

// The whole program from its command line: answers --version and --help, hands a dictation command or links to a
// running copy, or starts the application and runs it until it quits. Returns the exit code. The shipped program's
// main and the test build's (app/testbuild) both run it.
int runProgram(int argc, char** argv);

} // namespace tollvane
