#include "infrastructure/skybox/jpeg_codec.hpp"

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

// libjpeg reports errors through error_exit, which must not return: it longjmps back into the function that
// called setjmp. Those functions hold only plain values and pointers, so no destructor is ever skipped; every
// C++ buffer is made before they start and outlives them.

namespace qel::infra {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;  // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
};

[[noreturn]] void jump_out(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

// Warnings are dropped, except the one that says the data ended early: the library would make up the missing
// part of the picture, and a truncated file is a broken file.
void on_message(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jump_out(cinfo);
}

// Called by the library before it takes in each further piece of input. A progressive file may repeat scans
// without end, each one a pass over every block of the picture; past the bound the decoding stops.
void check_scan_count(j_common_ptr cinfo) {
    const auto* decompressor = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompressor->input_scan_number > static_cast<int>(jpeg_max_scans)) jump_out(cinfo);
}

struct JpegHeader {
    JDIMENSION width;
    JDIMENSION height;
    int components;
    bool cmyk;
    bool inverted;  // Adobe's CMYK stores the inks inverted
};

// Creating the decompressor may fail too (no memory): it reports that through error_exit as well.
bool create_decompressor(jpeg_decompress_struct* cinfo, ErrorManager* errors) {
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(cinfo);
    return true;
}

bool read_jpeg_header(jpeg_decompress_struct* cinfo, ErrorManager* errors, const unsigned char* data,
                      unsigned long size, JpegHeader* header) {
    if (setjmp(errors->jump)) return false;
    jpeg_mem_src(cinfo, data, size);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
    switch (cinfo->jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo->out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo->out_color_space = JCS_CMYK;
            break;
        default:
            cinfo->out_color_space = JCS_RGB;
            break;
    }
    jpeg_calc_output_dimensions(cinfo);
    header->width = cinfo->output_width;
    header->height = cinfo->output_height;
    header->components = cinfo->output_components;
    header->cmyk = cinfo->out_color_space == JCS_CMYK;
    header->inverted = cinfo->saw_Adobe_marker;
    return true;
}

std::uint8_t ink_to_light(unsigned ink, unsigned black, bool inverted) {
    // Stored inverted, a sample is already the light left: 255 is no ink.
    if (inverted) return static_cast<std::uint8_t>((ink * black + 127) / 255);
    return static_cast<std::uint8_t>(((255 - ink) * (255 - black) + 127) / 255);
}

void cmyk_row_to_rgb(const std::uint8_t* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = in[3];
        out[0] = ink_to_light(in[0], k, inverted);
        out[1] = ink_to_light(in[1], k, inverted);
        out[2] = ink_to_light(in[2], k, inverted);
    }
}

// Decodes every row into `rows`. With a `cmyk_row` (four samples a pixel) each row is decoded there first and
// converted into its RGB row at once, so that the inks never take a whole picture of memory.
bool read_jpeg_rows(jpeg_decompress_struct* cinfo, ErrorManager* errors, JSAMPROW* rows, JSAMPROW cmyk_row,
                    bool inverted) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        if (cmyk_row) {
            if (jpeg_read_scanlines(cinfo, &cmyk_row, 1) == 1) {
                cmyk_row_to_rgb(cmyk_row, rows[y], cinfo->output_width, inverted);
            }
        } else {
            jpeg_read_scanlines(cinfo, rows + y, cinfo->output_height - y);
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

std::optional<SkyImage> decode_jpeg(std::string_view bytes) {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jump_out;
    errors.base.emit_message = on_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = check_scan_count;
    if (!create_decompressor(&cinfo, &errors)) {
        jpeg_destroy_decompress(&cinfo);  // frees whatever the failed creation had allocated
        return std::nullopt;
    }
    struct Release {
        jpeg_decompress_struct* cinfo;
        ~Release() { jpeg_destroy_decompress(cinfo); }
    } release{&cinfo};
    cinfo.progress = &progress;

    JpegHeader header{};
    if (!read_jpeg_header(&cinfo, &errors, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), &header)) {
        return std::nullopt;
    }
    if (header.width == 0 || header.height == 0) return std::nullopt;
    if (header.width > sky_image_max_side || header.height > sky_image_max_side) return std::nullopt;
    if (header.components != (header.cmyk ? 4 : header.components == 1 ? 1 : 3)) return std::nullopt;

    SkyImage image;
    image.width = header.width;
    image.height = header.height;
    image.channels = header.cmyk ? 3 : static_cast<std::uint32_t>(header.components);
    image.bit_depth = 8;

    // The pixels, their row table and the ink row come out of the budget first; the library may use what is
    // left. A progressive picture keeps every coefficient of every block until its last scan, and for a large
    // one that is more than its pixels: the library refuses the decoding when that does not fit (it has no
    // temporary files to spill to), before taking the memory.
    const std::uint64_t pixel_bytes = std::uint64_t{image.row_bytes()} * header.height;
    const std::uint64_t table_bytes = std::uint64_t{header.height} * sizeof(JSAMPROW);
    const std::uint64_t ink_bytes = header.cmyk ? std::uint64_t{header.width} * 4 : 0;
    const std::uint64_t ours = pixel_bytes + table_bytes + ink_bytes;
    if (ours >= sky_image_max_decoded_bytes) return std::nullopt;
    // Zero would mean no limit at all; what is left is never zero here.
    cinfo.mem->max_memory_to_use = static_cast<long>(sky_image_max_decoded_bytes - ours);

    image.pixels.resize(static_cast<std::size_t>(pixel_bytes));
    std::vector<JSAMPROW> rows(header.height);
    for (JDIMENSION y = 0; y < header.height; ++y) rows[y] = image.pixels.data() + y * image.row_bytes();
    std::vector<JSAMPLE> ink_row(static_cast<std::size_t>(ink_bytes));
    if (!read_jpeg_rows(&cinfo, &errors, rows.data(), header.cmyk ? ink_row.data() : nullptr, header.inverted)) {
        return std::nullopt;
    }
    return image;
}

}  // namespace qel::infra
