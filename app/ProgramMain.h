#pragma once

namespace tollvane {

// The whole program from its command line: answers --version and --help, hands a dictation command or links to a
// running copy, or starts the application and runs it until it quits. Returns the exit code. The shipped program's
// main and the test build's (app/testbuild) both run it. The quit tells the work waiting on other processes that the
// end has come (OffMainThread::tellTheEnd) before the termination runs; a call still under way in another process a
// bounded moment later, once the termination has written the notes and settings, ends the process at once, as
// endProgram does, without the application object's teardown.
int runProgram(int argc, char** argv);

// Ends the process with `code` once every serial queue has run its work, without the static destructors: threads
// of pools that are never freed may still be at work then (a scan, a walk of the vault), and what they use must not
// be destroyed under them. Under a sanitizer it returns `code`, for the exit its checks run at.
int endProgram(int code);

} // namespace tollvane
