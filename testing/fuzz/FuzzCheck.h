#pragma once
// The check of a fuzz entry's invariants: a broken one aborts with its name, which libFuzzer and the replay driver
// both report as a crash with the input that caused it.
namespace tollvane::fuzz {

void require(bool ok, const char* what);

} // namespace tollvane::fuzz
