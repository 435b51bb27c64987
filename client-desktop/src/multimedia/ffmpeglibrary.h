#pragma once

// FFmpeg's libraries opened at the first media call rather than with the program: they and what
// they pull in (about ninety shared objects) cost every start some 80 ms and their pages of
// memory, though most runs play no media. Calls go through ffmpeg::lib, whose functions take the
// same arguments as FFmpeg's own; while a library cannot be opened each fails as FFmpeg reports
// a missing feature (AVERROR(ENOSYS), a null pointer, nothing done).

#include <type_traits>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define NUVARO_FFMPEG_FUNCTIONS(X)               \
    X(Util, av_calloc)                           \
    X(Util, av_channel_layout_compare)           \
    X(Util, av_channel_layout_copy)              \
    X(Util, av_channel_layout_default)           \
    X(Util, av_channel_layout_uninit)            \
    X(Util, av_dict_free)                        \
    X(Util, av_dict_set)                         \
    X(Format, av_dump_format)                    \
    X(Format, av_find_best_stream)               \
    X(Format, av_find_input_format)              \
    X(Format, av_format_inject_global_side_data) \
    X(Util, av_frame_alloc)                      \
    X(Util, av_frame_free)                       \
    X(Util, av_frame_get_buffer)                 \
    X(Util, av_free)                             \
    X(Util, av_freep)                            \
    X(Util, av_image_copy_to_buffer)             \
    X(Util, av_image_fill_linesizes)             \
    X(Util, av_image_get_buffer_size)            \
    X(Util, av_malloc)                           \
    X(Util, av_opt_set)                          \
    X(Codec, av_packet_alloc)                    \
    X(Codec, av_packet_free)                     \
    X(Format, av_read_frame)                     \
    X(Util, av_strdup)                           \
    X(Util, av_strerror)                         \
    X(Codec, avcodec_alloc_context3)             \
    X(Codec, avcodec_find_decoder)               \
    X(Codec, avcodec_flush_buffers)              \
    X(Codec, avcodec_free_context)               \
    X(Codec, avcodec_open2)                      \
    X(Codec, avcodec_parameters_to_context)      \
    X(Codec, avcodec_receive_frame)              \
    X(Codec, avcodec_send_packet)                \
    X(Format, avformat_alloc_context)            \
    X(Format, avformat_close_input)              \
    X(Format, avformat_find_stream_info)         \
    X(Format, avformat_open_input)               \
    X(Format, avformat_seek_file)                \
    X(Format, avio_alloc_context)                \
    X(Format, avio_context_free)                 \
    X(Resample, swr_alloc_set_opts2)             \
    X(Resample, swr_convert)                     \
    X(Resample, swr_free)                        \
    X(Resample, swr_init)                        \
    X(Scale, sws_freeContext)                    \
    X(Scale, sws_getContext)                     \
    X(Scale, sws_scale)

class FfmpegLibrary {
public:
    enum Library { Util, Codec, Format, Resample, Scale, LibraryCount };

#define NUVARO_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    NUVARO_FFMPEG_FUNCTIONS(NUVARO_FFMPEG_MEMBER)
#undef NUVARO_FFMPEG_MEMBER

    // The functions, the libraries opened on the first call (from any thread); null when one of
    // them or one of its functions is missing.
    static const FfmpegLibrary* get();

private:
    FfmpegLibrary() = default;
    bool load();
};

namespace ffmpeg::lib {

template <typename R>
R unavailable() {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        return R(AVERROR(ENOSYS));
    }
}

template <typename F, typename... A>
auto invoke(F FfmpegLibrary::*function, A&&... arguments) {
    using R = std::invoke_result_t<F, A...>;
    const FfmpegLibrary* library = FfmpegLibrary::get();
    if (!library) {
        return unavailable<R>();
    }
    return (library->*function)(std::forward<A>(arguments)...);
}

#define NUVARO_FFMPEG_WRAPPER(library, name)                                \
    template <typename... A>                                                \
    inline auto name(A&&... arguments) {                                    \
        return invoke(&FfmpegLibrary::name, std::forward<A>(arguments)...); \
    }
NUVARO_FFMPEG_FUNCTIONS(NUVARO_FFMPEG_WRAPPER)
#undef NUVARO_FFMPEG_WRAPPER

}  // namespace ffmpeg::lib
