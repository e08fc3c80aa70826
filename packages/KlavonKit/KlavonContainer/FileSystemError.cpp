#include "packages/KlavonKit/KlavonContainer/FileSystemError.h"

#include <cerrno>
#include <cstring>

namespace klavon {

FileSystemError FileSystemError::fromErrno(const QString& operation, const QString& path)
{
    const int code = errno;
    return FileSystemError {operation, path, code, QString::fromLocal8Bit(std::strerror(code))};
}

} // namespace klavon
