#pragma once
// Reduced model files and their numpy reference, written by tests/whisper_reference.py in a folder of
// the test's own.
#include <filesystem>
#include <string>
#include <vector>

namespace whisper::testing {

std::string scriptPath();
// A folder inside the temporary HOME that the test main makes and removes.
std::filesystem::path workFolder();
// Runs the script with `args`; returns its standard output. A failure fails the running test.
std::string runScript(const std::string& args);
// A model file made once per name with the script's "model" arguments.
std::string model(const std::string& name, const std::string& args);

std::vector<float> readFloats(const std::filesystem::path& path);
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
std::string hex(const std::string& s);

} // namespace whisper::testing
