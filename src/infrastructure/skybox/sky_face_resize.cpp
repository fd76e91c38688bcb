/*
 * Brings a decoded picture to the fixed face size, treating columns and rows as separate
 * one-dimensional problems. resize_to_sky_face gets the scaled size and window from
 * sky_face_geometry; when the scaling changes nothing it copies the window's rows byte for byte.
 * Otherwise filter_taps lists, for each kept column and row, the source pixels and weights, and
 * resample_window applies those lists. No state outlives a call.
 */
#include "infrastructure/skybox/sky_face_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qel::infra {

namespace {

// The source pixels one output pixel draws on, and their normalised weights.
struct Taps {
    // Index in the whole source row or column; weights[t] belongs to source pixel first + t.
    std::uint32_t first = 0;
    std::vector<float> weights;
};

// Taps for the outputs first_out .. first_out + count - 1 of a `source_length` → `scaled_length` scaling.
std::vector<Taps> filter_taps(std::uint32_t source_length, std::uint64_t scaled_length, std::uint64_t first_out,
                              std::uint32_t count) {
    // Taken from the rounded length rather than the common scale s, so the two axes can differ
    // slightly in factor.
    const double factor = static_cast<double>(scaled_length) / source_length;
    const double widening = std::max(1.0, 1.0 / factor);
    const double support = widening;  // the triangle reaches one pixel, widened when shrinking
    std::vector<Taps> all(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Output centre in source coordinates. For 1024 → 512, factor is 0.5 and widening 2:
        // output 1 has centre 3, low 1 and high 5, with raw weights 0.25, 0.75, 0.75, 0.25. Output
        // 0 has centre 1, and low is clamped from -1 to 0.
        const double centre = (static_cast<double>(first_out + i) + 0.5) / factor;
        const double low = std::max(0.0, std::floor(centre - support + 0.5));
        const double high = std::min(static_cast<double>(source_length), std::floor(centre + support + 0.5));
        Taps& taps = all[i];
        taps.first = static_cast<std::uint32_t>(low);
        double sum = 0;
        std::vector<double> raw;
        for (double j = low; j < high; ++j) {
            const double weight = std::max(0.0, 1.0 - std::fabs((j + 0.5 - centre) / widening));
            raw.push_back(weight);
            sum += weight;
        }
        if (sum <= 0) {
            // Cannot happen for a centre inside the picture; the nearest pixel is the safe answer all the same.
            taps.first = static_cast<std::uint32_t>(std::min<double>(std::floor(centre), source_length - 1));
            taps.weights.assign(1, 1.0f);
            continue;
        }
        taps.weights.reserve(raw.size());
        // Dividing by the sum keeps brightness even at the borders, where part of the triangle is
        // cut off: output 0 above sums to 1.75, not 2.
        for (const double weight : raw) taps.weights.push_back(static_cast<float>(weight / sum));
    }
    return all;
}

template <int Bytes>
inline float sample_at(const std::uint8_t* p) {
    if constexpr (Bytes == 1) {
        return static_cast<float>(*p);
    } else {
        return static_cast<float>((unsigned{p[0]} << 8) | p[1]);
    }
}

template <int Bytes>
inline void store_sample(std::uint8_t* p, float value) {
    constexpr float top = Bytes == 1 ? 255.0f : 65535.0f;
    // Float sums can stray just past the range; clamping comes before the cast because converting
    // an out-of-range float to unsigned is undefined.
    const float clamped = std::clamp(std::round(value), 0.0f, top);
    const auto v = static_cast<unsigned>(clamped);
    if constexpr (Bytes == 1) {
        *p = static_cast<std::uint8_t>(v);
    } else {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v & 0xFF);
    }
}

// Bytes must match the source's bit depth, both tap lists need sky_face_side entries, and out must
// already have its size and pixel buffer.
template <int Bytes>
void resample_window(const SkyImage& source, const std::vector<Taps>& columns, const std::vector<Taps>& rows,
                     SkyImage& out) {
    const std::size_t channels = source.channels;
    // The source columns any kept output column draws on.
    std::uint32_t span_first = columns.front().first;
    std::uint32_t span_end = 0;
    for (const Taps& taps : columns) {
        span_first = std::min(span_first, taps.first);
        span_end = std::max(span_end, static_cast<std::uint32_t>(taps.first + taps.weights.size()));
    }
    // Only this span is filtered vertically. For 2048 × 1024 the window starts at scaled column
    // 256, so the span is source columns 511 to 1536, 1026 of 2048.
    const std::size_t span_samples = (span_end - span_first) * channels;
    std::vector<float> line(span_samples);

    const std::size_t row_bytes = source.row_bytes();
    for (std::uint32_t y = 0; y < sky_face_side; ++y) {
        // Vertical pass over the needed columns into one float line...
        std::fill(line.begin(), line.end(), 0.0f);
        const Taps& vertical = rows[y];
        for (std::size_t t = 0; t < vertical.weights.size(); ++t) {
            const float weight = vertical.weights[t];
            const std::uint8_t* in =
                source.pixels.data() + (vertical.first + t) * row_bytes + std::size_t{span_first} * channels * Bytes;
            for (std::size_t k = 0; k < span_samples; ++k) line[k] += weight * sample_at<Bytes>(in + k * Bytes);
        }
        // ...then the horizontal pass from that line into the output row.
        std::uint8_t* out_row = out.pixels.data() + y * out.row_bytes();
        for (std::uint32_t x = 0; x < sky_face_side; ++x) {
            const Taps& horizontal = columns[x];
            // The line starts at span_first, so the absolute tap index is shifted back by it.
            const float* base = line.data() + (horizontal.first - span_first) * channels;
            for (std::size_t c = 0; c < channels; ++c) {
                float sum = 0;
                for (std::size_t t = 0; t < horizontal.weights.size(); ++t) {
                    sum += horizontal.weights[t] * base[t * channels + c];
                }
                store_sample<Bytes>(out_row + (x * channels + c) * Bytes, sum);
            }
        }
    }
}

}  // namespace

SkyFaceGeometry sky_face_geometry(std::uint32_t width, std::uint32_t height) {
    const double side = sky_face_side;
    // The larger ratio makes the picture cover the face. For 1920 × 1080, s = 512 / 1080, giving
    // 910 × 512 and first_column (910 - 512) / 2 = 199.
    const double s = std::max(side / width, side / height);
    const auto scaled = [&](std::uint32_t length) {
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::round(length * s)));
    };
    SkyFaceGeometry geometry{scaled(width), scaled(height), 0, 0};
    // Both are at least 512 by the choice of s; the odd pixel of an odd excess is cut at the bottom or the right.
    if (geometry.scaled_width < geometry.scaled_height) {
        geometry.first_row = (geometry.scaled_height - sky_face_side) / 2;
    } else {
        geometry.first_column = (geometry.scaled_width - sky_face_side) / 2;
    }
    return geometry;
}

SkyImage resize_to_sky_face(const SkyImage& source) {
    const SkyFaceGeometry geometry = sky_face_geometry(source.width, source.height);
    SkyImage out;
    out.width = sky_face_side;
    out.height = sky_face_side;
    out.channels = source.channels;
    out.bit_depth = source.bit_depth;
    // row_bytes() reads width, channels and bit depth, so these must be set before the buffer is
    // sized.
    out.pixels.resize(out.row_bytes() * sky_face_side);

    if (geometry.scaled_width == source.width && geometry.scaled_height == source.height) {
        // No scaling: the window is cut out of the picture as it stands.
        const std::size_t offset = geometry.first_column * source.channels * source.bytes_per_sample();
        for (std::uint32_t y = 0; y < sky_face_side; ++y) {
            std::memcpy(out.pixels.data() + y * out.row_bytes(),
                        source.pixels.data() + (geometry.first_row + y) * source.row_bytes() + offset,
                        out.row_bytes());
        }
        return out;
    }

    const auto columns = filter_taps(source.width, geometry.scaled_width, geometry.first_column, sky_face_side);
    const auto rows = filter_taps(source.height, geometry.scaled_height, geometry.first_row, sky_face_side);
    // Any depth other than 16 counts as one byte per sample, the same rule as bytes_per_sample().
    if (source.bit_depth == 16) {
        resample_window<2>(source, columns, rows, out);
    } else {
        resample_window<1>(source, columns, rows, out);
    }
    return out;
}

}  // namespace qel::infra
