#pragma once

// Progressive JPEG files that repeat one of their scans: each copy costs the decoder a
// pass over every block of the frame, and a scan of a flat frame is a few end-of-band
// runs, a few bytes for 32,767 blocks. The frame decoder's tests and the frame fuzz
// target's seeds are made here.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <jpeglib.h>

// A flat grey frame of `width` x `height` coded progressively: by `scans`, or by
// libjpeg's simple progression when they are none.
inline std::vector<std::uint8_t> FlatProgressiveJpeg(int width, int height, const std::vector<jpeg_scan_info>& scans)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);  // a failure of this encoder ends the program
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.in_color_space = JCS_GRAYSCALE;
    info.input_components = 1;
    jpeg_set_defaults(&info);
    if (scans.empty()) {
        jpeg_simple_progression(&info);
    } else {
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    const std::vector<JSAMPLE> row(static_cast<std::size_t>(width), 117);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row.data())};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Where each scan of a JPEG starts (its SOS marker) and ends (the marker after its
// entropy-coded data), in file order.
inline std::vector<std::pair<std::size_t, std::size_t>> JpegScans(const std::vector<std::uint8_t>& jpeg)
{
    std::vector<std::pair<std::size_t, std::size_t>> scans;
    std::size_t at = 2;  // after the start of image
    while (at + 3 < jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xD9)
            break;
        std::size_t end = at + 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
        if (marker == 0xDA) {
            // Entropy-coded data ends at a marker other than a stuffed zero or a restart.
            while (end + 1 < jpeg.size() &&
                   !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7)))
                ++end;
            scans.emplace_back(at, end);
        }
        at = end;
    }
    return scans;
}

// The JPEG with its scan `index` (0 for the first) followed by `copies` copies of it,
// which decode with the same tables.
inline std::vector<std::uint8_t> WithScanRepeated(const std::vector<std::uint8_t>& jpeg, std::size_t index, int copies)
{
    const auto scans = JpegScans(jpeg);
    if (index >= scans.size()) {
        std::fprintf(stderr, "no scan %zu in the JPEG\n", index);
        std::abort();
    }
    const auto [begin, end] = scans[index];
    std::vector<std::uint8_t> repeated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int copy = 0; copy < copies; ++copy)
        repeated.insert(repeated.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(begin),
                        jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    repeated.insert(repeated.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(end), jpeg.end());
    return repeated;
}

// A scan of every AC coefficient of the first component at full precision: repeated,
// it agrees with itself (libjpeg finds no inconsistent progression), so only a limit on
// the number of scans stops it.
inline const std::vector<jpeg_scan_info>& DcThenFullAcScans()
{
    static const std::vector<jpeg_scan_info> scans = {
        {1, {0, 0, 0, 0}, 0, 0, 0, 0},
        {1, {0, 0, 0, 0}, 1, 63, 0, 0},
    };
    return scans;
}
