#include "platform/Exception.h"

#include <cstdlib>

namespace draxl {

EConvertError::EConvertError(const std::string& sourceClass, const std::string& destClass)
    : Exception("Cannot assign a " + sourceClass + " to a " + destClass)
{
}

EFOpenError::EFOpenError(const std::string& fileName, const std::string& reason)
    : EStreamError("Cannot open file \"" + fileName + "\". " + reason)
{
}

EFCreateError::EFCreateError(const std::string& fileName, const std::string& reason)
    : EStreamError("Cannot create file \"" + fileName + "\". " + reason)
{
}

EWriteError::EWriteError(const std::string& reason) : EStreamError("Stream write error. " + reason)
{
}

void* AllocZeroed(size_t bytes)
{
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block == nullptr) throw EOutOfMemory();
    return block;
}

}  // namespace draxl
