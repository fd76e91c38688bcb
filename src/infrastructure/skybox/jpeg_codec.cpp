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

// Decodes every row into `rows`; CMYK rows are `scratch`-sized (four samples a pixel) and converted by the caller.
bool read_jpeg_rows(jpeg_decompress_struct* cinfo, ErrorManager* errors, JSAMPROW* rows) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        jpeg_read_scanlines(cinfo, rows + cinfo->output_scanline, cinfo->output_height - cinfo->output_scanline);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

std::uint8_t ink_to_light(unsigned ink, unsigned black, bool inverted) {
    // Stored inverted, a sample is already the light left: 255 is no ink.
    if (inverted) return static_cast<std::uint8_t>((ink * black + 127) / 255);
    return static_cast<std::uint8_t>(((255 - ink) * (255 - black) + 127) / 255);
}

}  // namespace

std::optional<SkyImage> decode_jpeg(std::string_view bytes) {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jump_out;
    errors.base.emit_message = on_message;
    if (!create_decompressor(&cinfo, &errors)) {
        jpeg_destroy_decompress(&cinfo);  // frees whatever the failed creation had allocated
        return std::nullopt;
    }
    struct Release {
        jpeg_decompress_struct* cinfo;
        ~Release() { jpeg_destroy_decompress(cinfo); }
    } release{&cinfo};

    JpegHeader header{};
    if (!read_jpeg_header(&cinfo, &errors, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), &header)) {
        return std::nullopt;
    }
    if (header.width == 0 || header.height == 0) return std::nullopt;
    if (header.width > sky_image_max_side || header.height > sky_image_max_side) return std::nullopt;
    if (header.components != (header.cmyk ? 4 : header.components == 1 ? 1 : 3)) return std::nullopt;
    const std::size_t decoded_row = std::size_t{header.width} * static_cast<std::size_t>(header.components);
    if (std::uint64_t{decoded_row} * header.height > sky_image_max_decoded_bytes) return std::nullopt;

    SkyImage image;
    image.width = header.width;
    image.height = header.height;
    image.channels = header.cmyk ? 3 : static_cast<std::uint32_t>(header.components);
    image.bit_depth = 8;
    // CMYK is decoded into a buffer of four samples a pixel and then narrowed to RGB in place, row by row.
    image.pixels.resize(decoded_row * header.height);
    std::vector<JSAMPROW> rows(header.height);
    for (JDIMENSION y = 0; y < header.height; ++y) rows[y] = image.pixels.data() + y * decoded_row;
    if (!read_jpeg_rows(&cinfo, &errors, rows.data())) return std::nullopt;

    if (header.cmyk) {
        std::uint8_t* out = image.pixels.data();
        const std::uint8_t* in = image.pixels.data();
        const std::size_t pixels = std::size_t{header.width} * header.height;
        for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
            const unsigned c = in[0], m = in[1], y = in[2], k = in[3];
            out[0] = ink_to_light(c, k, header.inverted);
            out[1] = ink_to_light(m, k, header.inverted);
            out[2] = ink_to_light(y, k, header.inverted);
        }
        image.pixels.resize(pixels * 3);
        image.pixels.shrink_to_fit();
    }
    return image;
}

}  // namespace qel::infra
