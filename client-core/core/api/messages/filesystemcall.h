#pragma once

// Included from .cpp files only.

#include <string>
#include <utility>

#include "core/cryptocontainer/filesysteminterface.h"
#include "core/utils/postcall.h"

namespace CoreApi {
namespace ApiV2 {

// Runs work on the container's thread and waits for it; failure when the call was dropped
// because the container died meanwhile.
template <typename Result, typename Work>
Result callOnFileSystem(FileSystemInterface& fileSystem, Result failure, Work&& work) {
    Result result = std::move(failure);
    postSyncCall(
        &fileSystem, [&result, &work]() { result = work(); }, std::string());
    return result;
}

}  // namespace ApiV2
}  // namespace CoreApi
