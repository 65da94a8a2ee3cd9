#include "I420Frame.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace I420Frame {

namespace {

// JPEG (JFIF) stores Y, Cb and Cr over 0–255; video takes Y over 16–235, Cb and Cr over 16–240.
struct RangeTables {
    std::array<std::uint8_t, 256> luma{};
    std::array<std::uint8_t, 256> chroma{};
    RangeTables() {
        for (int v = 0; v < 256; ++v) {
            luma[v] = static_cast<std::uint8_t>(16 + (v * 219 + 127) / 255);
            const int c = (v - 128) * 224;
            chroma[v] = static_cast<std::uint8_t>(128 + (c >= 0 ? c + 127 : c - 127) / 255);
        }
    }
};
const RangeTables kRange;

// libjpeg ends the process on an error unless its handler jumps back; warnings (data cut short
// or damaged) are counted, never printed.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

[[noreturn]] void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}

void silent(j_common_ptr) {}

// Y sampled 1 or 2 times as often as Cb and Cr across and down (4:4:4, 4:2:2, 4:4:0, 4:2:0);
// 0 for anything else.
struct Sampling {
    int across = 0;
    int down = 0;
};
Sampling samplingOf(const jpeg_decompress_struct& info) {
    const jpeg_component_info* c = info.comp_info;
    if (info.num_components != 3 || info.jpeg_color_space != JCS_YCbCr)
        return {};
    for (int i = 1; i < 3; ++i)
        if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1)
            return {};
    const int across = c[0].h_samp_factor;
    const int down = c[0].v_samp_factor;
    if (across < 1 || across > 2 || down < 1 || down > 2)
        return {};
    return {across, down};
}

// Copies `rows` decoded rows of Y through the range table, cropping the MCU padding.
void copyLuma(JSAMPARRAY from, int rows, int width, std::uint8_t* to, int stride) {
    for (int r = 0; r < rows; ++r) {
        const JSAMPLE* in = from[r];
        std::uint8_t* line = to + static_cast<std::ptrdiff_t>(r) * stride;
        for (int x = 0; x < width; ++x)
            line[x] = kRange.luma[in[x]];
    }
}

// Makes `rows` rows of half-size chroma from decoded Cb or Cr rows: averaged over two samples
// across where the JPEG kept every one, over two rows down likewise.
void copyChroma(JSAMPARRAY from, int rows, int width, Sampling sampling, std::uint8_t* to,
                int stride) {
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* line = to + static_cast<std::ptrdiff_t>(r) * stride;
        const JSAMPLE* a = from[sampling.down == 2 ? r : 2 * r];
        const JSAMPLE* b = sampling.down == 2 ? a : from[2 * r + 1];
        if (sampling.across == 2 && sampling.down == 2) {
            for (int x = 0; x < width; ++x)
                line[x] = kRange.chroma[a[x]];
        } else if (sampling.across == 2) {
            for (int x = 0; x < width; ++x)
                line[x] = kRange.chroma[(a[x] + b[x] + 1) / 2];
        } else {
            for (int x = 0; x < width; ++x)
                line[x] =
                    kRange.chroma[(a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4];
        }
    }
}

// The decoding itself; every object with a destructor lives in the caller, since a jump back
// from libjpeg skips this frame's.
bool decode(jpeg_decompress_struct& info, ErrorManager& errors, const QByteArray& jpeg,
            const Layout& layout, std::uint8_t* out, std::vector<JSAMPLE>& scratch,
            std::vector<JSAMPROW>& rows) {
    if (setjmp(errors.back))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    const Sampling sampling = samplingOf(info);
    if (sampling.across == 0 || static_cast<int>(info.image_width) != layout.size.width() ||
        static_cast<int>(info.image_height) != layout.size.height())
        return false;
    info.raw_data_out = TRUE;
    info.out_color_space = JCS_YCbCr;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);

    // One row of MCUs at a time: 8 or 16 rows of Y and 8 of Cb and Cr, each as wide as the
    // MCUs (a multiple of 16 samples, so pairs never run past the row).
    const int lumaWidth = static_cast<int>(info.comp_info[0].width_in_blocks) * DCTSIZE;
    const int chromaWidth = static_cast<int>(info.comp_info[1].width_in_blocks) * DCTSIZE;
    const int lumaRows = sampling.down * DCTSIZE;
    const int chromaRows = DCTSIZE;
    scratch.resize(static_cast<std::size_t>(lumaWidth) * lumaRows +
                   2 * static_cast<std::size_t>(chromaWidth) * chromaRows);
    rows.resize(lumaRows + 2 * chromaRows);
    for (int r = 0; r < lumaRows; ++r)
        rows[r] = scratch.data() + static_cast<std::size_t>(r) * lumaWidth;
    JSAMPLE* chroma = scratch.data() + static_cast<std::size_t>(lumaWidth) * lumaRows;
    for (int r = 0; r < 2 * chromaRows; ++r)
        rows[lumaRows + r] = chroma + static_cast<std::size_t>(r) * chromaWidth;
    JSAMPARRAY planes[3] = {rows.data(), rows.data() + lumaRows,
                            rows.data() + lumaRows + chromaRows};

    // The layout's sides are even, so every MCU row starts on an even row.
    const int width = layout.size.width();
    const int height = layout.size.height();
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        if (jpeg_read_raw_data(&info, planes, static_cast<JDIMENSION>(lumaRows)) == 0)
            return false;
        const int yRows = std::min(lumaRows, height - y);
        copyLuma(planes[0], yRows, width, out + static_cast<std::ptrdiff_t>(y) * layout.strideY,
                 layout.strideY);
        const int cRows = (yRows + 1) / 2;
        const std::ptrdiff_t cAt = static_cast<std::ptrdiff_t>(y / 2) * layout.strideC;
        copyChroma(planes[1], cRows, width / 2, sampling, out + layout.offsetU + cAt,
                   layout.strideC);
        copyChroma(planes[2], cRows, width / 2, sampling, out + layout.offsetV + cAt,
                   layout.strideC);
    }
    jpeg_finish_decompress(&info);
    return errors.base.num_warnings == 0;
}

} // namespace

Layout Layout::of(QSize size) {
    const auto roundUp4 = [](int n) { return (n + 3) & ~3; };
    Layout l;
    l.size = size;
    l.strideY = roundUp4(size.width());
    l.strideC = roundUp4((size.width() + 1) / 2);
    const std::size_t chromaRows = static_cast<std::size_t>(size.height() + 1) / 2;
    l.offsetU = static_cast<std::size_t>(l.strideY) * static_cast<std::size_t>(size.height());
    l.offsetV = l.offsetU + static_cast<std::size_t>(l.strideC) * chromaRows;
    l.bytes = l.offsetV + static_cast<std::size_t>(l.strideC) * chromaRows;
    return l;
}

bool fromJpeg(const QByteArray& jpeg, const Layout& layout, std::uint8_t* out) {
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
        static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return false;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    errors.base.output_message = silent;
    std::vector<JSAMPLE> scratch;
    std::vector<JSAMPROW> rows;
    const bool ok = decode(info, errors, jpeg, layout, out, scratch, rows);
    jpeg_destroy_decompress(&info);
    return ok;
}

void fromBitmap(FIBITMAP* bitmap, const Layout& layout, std::uint8_t* out) {
    const int width = layout.size.width();
    const int height = layout.size.height();
    // FreeImage's rows run bottom-up; BT.601 studio range in 8-bit fixed point.
    const auto row = [&](int y) { return FreeImage_GetScanLine(bitmap, height - 1 - y); };
    for (int y = 0; y < height; ++y) {
        const BYTE* p = row(y);
        std::uint8_t* line = out + static_cast<std::ptrdiff_t>(y) * layout.strideY;
        for (int x = 0; x < width; ++x, p += 3) {
            const int r = p[FI_RGBA_RED], g = p[FI_RGBA_GREEN], b = p[FI_RGBA_BLUE];
            line[x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        }
    }
    for (int y = 0; y < height; y += 2) {
        const BYTE* rows[2] = {row(y), row(std::min(y + 1, height - 1))};
        const std::ptrdiff_t cAt = static_cast<std::ptrdiff_t>(y / 2) * layout.strideC;
        for (int x = 0; x < width; x += 2) {
            const int x2 = std::min(x + 1, width - 1);
            int r = 0, g = 0, b = 0;
            for (const BYTE* line : rows)
                for (const int at : {x, x2}) {
                    r += line[3 * at + FI_RGBA_RED];
                    g += line[3 * at + FI_RGBA_GREEN];
                    b += line[3 * at + FI_RGBA_BLUE];
                }
            r = (r + 2) / 4;
            g = (g + 2) / 4;
            b = (b + 2) / 4;
            out[layout.offsetU + cAt + x / 2] =
                static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            out[layout.offsetV + cAt + x / 2] =
                static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

} // namespace I420Frame
