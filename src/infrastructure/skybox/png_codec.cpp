#include "infrastructure/skybox/png_codec.hpp"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

// libpng reports errors by longjmp out of its own frames. Each function below that calls setjmp holds only plain
// values and pointers, and so do the callbacks libpng jumps out of: no destructor is ever skipped. Every C++
// buffer is made before such a function starts and outlives it.

namespace qel::infra {

namespace {

struct MemoryReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t offset;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset) png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

void ignore_warning(png_structp, png_const_charp) {}

// libpng's own handler would print the message first; the caller only needs to know that decoding failed.
[[noreturn]] void jump_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng's own allocations, counted against what the decoding may use. Every block carries its size in front,
// so that freeing gives back exactly what was taken. A refused allocation makes libpng fail (or, for an optional
// chunk, give up that chunk), so the whole decoding never holds more than the budget, whatever the file says.
struct MemoryBudget {
    std::size_t in_use;
    std::size_t limit;
};

constexpr std::size_t block_header = alignof(std::max_align_t);

png_voidp budgeted_malloc(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<MemoryBudget*>(png_get_mem_ptr(png));
    if (size > budget->limit || budget->in_use > budget->limit - size) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + block_header));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->in_use += size;
    return block + block_header;
}

void budgeted_free(png_structp png, png_voidp pointer) {
    if (!pointer) return;
    auto* budget = static_cast<MemoryBudget*>(png_get_mem_ptr(png));
    auto* block = static_cast<unsigned char*>(pointer) - block_header;
    png_alloc_size_t size;
    std::memcpy(&size, block, sizeof size);
    budget->in_use -= size;
    std::free(block);
}

struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    int channels;
    int bit_depth;
    png_size_t row_bytes;
    int passes;
};

// Reads up to the image data and sets the transforms; false on any libpng error or exceeded limit.
bool read_png_header(png_structp png, png_infop info, PngHeader* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, sky_image_max_side, sky_image_max_side);
    // Text, colour profiles, time stamps and every other optional chunk mean nothing to a sky face: all but the
    // transparency chunk are skipped unread (only their checksums are checked), so that neither the memory nor the
    // time of a decoding grows with them. Compressed text could otherwise unpack to megabytes per chunk, each kept.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const int colour_type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    header->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->channels = png_get_channels(png, info);
    header->bit_depth = png_get_bit_depth(png, info);
    header->row_bytes = png_get_rowbytes(png, info);
    return true;
}

bool read_png_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

}  // namespace

std::optional<SkyImage> decode_png(std::string_view bytes) {
    MemoryBudget budget{0, sky_image_max_decoded_bytes};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error, ignore_warning,
                                               &budget, budgeted_malloc, budgeted_free);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_read_struct(png, info, nullptr); }
    } release{&png, &info};

    MemoryReader reader{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    png_set_read_fn(png, &reader, read_from_memory);

    PngHeader header{};
    if (!read_png_header(png, info, &header)) return std::nullopt;
    if (header.bit_depth != 8 && header.bit_depth != 16) return std::nullopt;
    if (header.channels < 1 || header.channels > 4) return std::nullopt;
    // The pixels and their row table come out of the same budget as what libpng already holds and still takes.
    const std::uint64_t pixel_bytes = std::uint64_t{header.row_bytes} * header.height;
    const std::uint64_t table_bytes = std::uint64_t{header.height} * sizeof(png_bytep);
    if (pixel_bytes + table_bytes > budget.limit - budget.in_use) return std::nullopt;
    budget.limit -= static_cast<std::size_t>(pixel_bytes + table_bytes);

    SkyImage image;
    image.width = header.width;
    image.height = header.height;
    image.channels = static_cast<std::uint32_t>(header.channels);
    image.bit_depth = static_cast<std::uint32_t>(header.bit_depth);
    if (image.row_bytes() != header.row_bytes) return std::nullopt;
    image.pixels.resize(header.row_bytes * header.height);
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = image.pixels.data() + y * header.row_bytes;
    if (!read_png_rows(png, info, rows.data())) return std::nullopt;
    return image;
}

namespace {

// A growing buffer of plain memory: the write callback cannot let a C++ allocation failure escape through libpng.
struct MemoryWriter {
    unsigned char* data;
    std::size_t size;
    std::size_t capacity;
};

void write_to_memory(png_structp png, png_bytep in, png_size_t length) {
    auto* writer = static_cast<MemoryWriter*>(png_get_io_ptr(png));
    if (length > writer->capacity - writer->size) {
        std::size_t capacity = writer->capacity ? writer->capacity : 64 * 1024;
        while (length > capacity - writer->size) capacity *= 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(writer->data, capacity));
        if (!grown) png_error(png, "out of memory");
        writer->data = grown;
        writer->capacity = capacity;
    }
    std::memcpy(writer->data + writer->size, in, length);
    writer->size += length;
}

void flush_nothing(png_structp) {}

bool write_png(png_structp png, png_infop info, const SkyImage* image, png_bytepp rows, int level) {
    if (setjmp(png_jmpbuf(png))) return false;
    static const int colour_types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, image->width, image->height, static_cast<int>(image->bit_depth),
                 colour_types[image->channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

std::optional<std::string> encode_png(const SkyImage& image, int compression_level) {
    if (image.channels < 1 || image.channels > 4 || (image.bit_depth != 8 && image.bit_depth != 16)) {
        return std::nullopt;
    }
    if (image.width == 0 || image.height == 0 || image.pixels.size() != image.row_bytes() * image.height) {
        return std::nullopt;
    }
    std::vector<png_bytep> rows(image.height);
    // libpng takes non-const row pointers but only reads them when writing.
    auto* base = const_cast<png_bytep>(image.pixels.data());
    for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = base + y * image.row_bytes();

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error, ignore_warning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    MemoryWriter writer{nullptr, 0, 0};
    png_set_write_fn(png, &writer, write_to_memory, flush_nothing);
    const bool written = write_png(png, info, &image, rows.data(), compression_level);
    png_destroy_write_struct(&png, &info);

    std::optional<std::string> out;
    if (written) {
        try {
            out.emplace(reinterpret_cast<const char*>(writer.data), writer.size);
        } catch (...) {
            out.reset();
        }
    }
    std::free(writer.data);
    return out;
}

}  // namespace qel::infra
