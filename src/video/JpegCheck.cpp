#include "JpegCheck.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

// libjpeg ends the process on an error unless its handler jumps back; the first warning's text
// is kept instead of being printed.
struct CheckErrors {
    jpeg_error_mgr base;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failCheck(j_common_ptr info) {
    auto* errors = reinterpret_cast<CheckErrors*>(info->err);
    errors->base.format_message(info, errors->message);
    std::longjmp(errors->back, 1);
}

// Called for the first warning only (libjpeg counts the rest).
void keepWarning(j_common_ptr info) {
    auto* errors = reinterpret_cast<CheckErrors*>(info->err);
    errors->base.format_message(info, errors->message);
}

// Bytes some cameras leave after the end marker: line ends of the multipart framing, padding.
bool isTrailer(unsigned char c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == 0;
}

// The decoding; objects with destructors live in the caller, since a jump back skips this
// frame's.
bool decodes(jpeg_decompress_struct& info, CheckErrors& errors, const unsigned char* data,
             std::size_t size, std::vector<JSAMPLE>& row) {
    if (setjmp(errors.back))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Every coefficient is still read (that is where damage shows); only the drawing of the
    // picture is cut to an eighth of its size and to grey.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.out_color_space = JCS_GRAYSCALE;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    row.resize(static_cast<std::size_t>(info.output_width) * info.output_components);
    JSAMPROW rows[1] = {row.data()};
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
    return errors.base.num_warnings == 0;
}

} // namespace

namespace JpegCheck {

QString problem(const unsigned char* data, std::size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return QStringLiteral("no start-of-image marker");
    std::size_t end = size;
    while (end > 4 && isTrailer(data[end - 1]))
        --end;
    if (data[end - 2] != 0xFF || data[end - 1] != 0xD9)
        return QStringLiteral("no end-of-image marker");
    jpeg_decompress_struct info{};
    CheckErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = failCheck;
    errors.base.output_message = keepWarning;
    std::vector<JSAMPLE> row;
    const bool clean = decodes(info, errors, data, end, row);
    jpeg_destroy_decompress(&info);
    if (clean)
        return QString();
    return errors.message[0] ? QString::fromLatin1(errors.message)
                             : QStringLiteral("the picture does not decode");
}

} // namespace JpegCheck
