#pragma once

namespace tollvane::testbuild {

// Reads the variables a driven test run sets and installs what they ask for. Called first thing by the test build's
// main; the shipped program has no such call and links none of this.
void installFromEnvironment();

} // namespace tollvane::testbuild
