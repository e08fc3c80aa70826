#include "packages/WhisperRunner/tests/WhisperFixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace whisper::testing {

std::string scriptPath()
{
    const char* root = std::getenv("TOLLVANE_SOURCE_DIR");
    return std::string(root ? root : ".") + "/packages/WhisperRunner/tests/whisper_reference.py";
}

std::filesystem::path workFolder()
{
    static const std::filesystem::path folder = [] {
        const char* home = std::getenv("HOME");
        auto p = std::filesystem::path(home ? home : std::filesystem::temp_directory_path().string()) / "whisper";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

std::string runScript(const std::string& args)
{
    const auto out = workFolder() / "script.out";
    const std::string command = "/usr/bin/python3 " + scriptPath() + " " + args + " > " + out.string();
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << command;
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string model(const std::string& name, const std::string& args)
{
    const auto path = workFolder() / (name + ".bin");
    if (!std::filesystem::exists(path))
        runScript("model " + path.string() + " " + args);
    return path.string();
}

std::vector<float> readFloats(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace whisper::testing
