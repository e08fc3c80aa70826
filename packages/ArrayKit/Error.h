#pragma once
#include <stdexcept>
#include <string>

namespace arraykit {

// Every refusal of the library: a shape that does not fit, a type an operation does not take, a view
// that would reach outside its storage, a file that cannot be mapped. The message names the operation.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

} // namespace arraykit
