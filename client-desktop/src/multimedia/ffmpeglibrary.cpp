/*
 * Opens the FFmpeg shared libraries at run time and looks up the functions the program calls in
 * them. The result is all or nothing: get() returns either a table with every pointer set or null.
 */
#include "multimedia/ffmpeglibrary.h"

#include <dlfcn.h>

#include <QLoggingCategory>

extern "C" {
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

Q_LOGGING_CATEGORY(lcFfmpegLibrary, "app.ffmpegLibrary")

namespace {

// With a major version of 58, "avutil" becomes "libavutil.so.58". The entries below must keep the
// order of the Library enum, whose values index the opened handles.
#define NUVARO_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)
// The major versions the program was built against: their interfaces are the ones it calls.
const char* const kSonames[FfmpegLibrary::LibraryCount] = {
    NUVARO_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    NUVARO_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    NUVARO_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    NUVARO_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    NUVARO_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
};
#undef NUVARO_SONAME

}  // namespace

const FfmpegLibrary* FfmpegLibrary::get() {
    // The language runs this initialiser once, even when several threads arrive together. A
    // failure is kept as well: later calls return null without trying again.
    static const FfmpegLibrary* const loaded = [] {
        static FfmpegLibrary library;
        return library.load() ? &library : nullptr;
    }();
    return loaded;
}

bool FfmpegLibrary::load() {
    void* handles[LibraryCount] = {};
    // Opened for good: decoders may run until the program ends.
    for (int i = 0; i < LibraryCount; ++i) {
        // RTLD_NOW makes unresolved symbols fail here, where it can be reported, and not in the
        // middle of decoding.
        handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            qCWarning(lcFfmpegLibrary).noquote()
                << "FfmpegLibrary::load: cannot open" << kSonames[i] << dlerror();
            return false;
        }
    }
// A missing function ends load() with some pointers already set, but get() then returns null, so
// no caller sees the partial table.
#define NUVARO_FFMPEG_RESOLVE(library, name)                                       \
    name = reinterpret_cast<decltype(name)>(dlsym(handles[library], #name));       \
    if (!name) {                                                                   \
        qCWarning(lcFfmpegLibrary) << "FfmpegLibrary::load: no function" << #name; \
        return false;                                                              \
    }
    NUVARO_FFMPEG_FUNCTIONS(NUVARO_FFMPEG_RESOLVE)
#undef NUVARO_FFMPEG_RESOLVE
    return true;
}
