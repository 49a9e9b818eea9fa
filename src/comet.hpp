// The one state of a conversion run, shared by the line reader, the block
// parser and the CSV output. A run_state starts every run from scratch: a
// fresh value is the program's start state.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace cometcsv {

// The longest line text the reader delivers; longer lines are cut to this.
inline constexpr std::size_t max_line_length = 131;

// Every field must hold the longest value one line can give. The date is the
// only field built from several tokens, and its month and day tokens may
// overlap, so it can reach about twice a line.
inline constexpr std::size_t field_capacity = 2 * max_line_length + 2;

// A fixed-capacity byte text. Bytes are bytes: no terminator, no encoding.
template <std::size_t Capacity>
struct text {
    std::array<char, Capacity> bytes;
    std::size_t size = 0;

    std::string_view view() const { return {bytes.data(), size}; }
};

template <std::size_t Capacity>
void clear(text<Capacity>& target) { target.size = 0; }

template <std::size_t Capacity>
void append(text<Capacity>& target, std::string_view piece)
{
    // The capacities above are chosen so that this never cuts a value.
    assert(piece.size() <= Capacity - target.size);
    std::size_t room = Capacity - target.size;
    std::size_t count = piece.size() < room ? piece.size() : room;
    if (count > 0)  // an empty view may hold no pointer at all
        std::memcpy(target.bytes.data() + target.size, piece.data(), count);
    target.size += count;
}

template <std::size_t Capacity>
void append(text<Capacity>& target, char byte)
{
    assert(target.size < Capacity);
    if (target.size < Capacity)
        target.bytes[target.size++] = byte;
}

template <std::size_t Capacity>
void assign(text<Capacity>& target, std::string_view value)
{
    target.size = 0;
    append(target, value);
}

using field_text = text<field_capacity>;

// The record of the run, in CSV column order. A field keeps its text until a
// later block assigns it again.
struct comet_record {
    field_text name;
    field_text perihelion_time;
    field_text perihelion_au;
    field_text eccentricity;
    field_text long_perihelion;
    field_text long_node;
    field_text inclination;
    field_text semimajor_axis;
    field_text period;
};

// Where bytes come from and go to. The driver passes file descriptors; tests
// and the fuzz harness pass memory or failing stand-ins.
// A read returns the number of bytes stored, 0 at end of input, -1 on error.
using read_function = long (*)(void* context, char* buffer, std::size_t capacity);
// A write returns false when the bytes could not all be written.
using write_function = bool (*)(void* context, const char* bytes, std::size_t size);

struct byte_source {
    read_function read = nullptr;
    void* context = nullptr;
};

struct byte_sink {
    write_function write = nullptr;
    void* context = nullptr;
};

// Large blocks keep the per-line cost to a memchr and a few compares.
inline constexpr std::size_t input_block_size = 128 * 1024;
inline constexpr std::size_t output_block_size = 64 * 1024;

struct line_reader {
    byte_source source;
    // Room for one block behind an unfinished line carried over from the last.
    std::array<char, input_block_size + max_line_length> block;
    std::size_t position = 0;
    std::size_t end = 0;
    bool at_end = false;
    bool failed = false;
    // Holds the kept part of a line that runs past the end of a block.
    std::array<char, max_line_length> line_buffer;
};

struct csv_output {
    byte_sink sink;
    std::array<char, output_block_size> block;
    std::size_t size = 0;
    bool failed = false;
    // Someone watching a terminal sees each line as it is made.
    bool flush_every_line = false;
};

enum class parser_step : std::uint8_t {
    seeking_heading,  // looking for a heading line
    in_block,         // under a heading, looking for a time line
    want_node,        // the time line was taken
    want_distance,    // the node line was taken
    want_period,      // the distance line was taken and a period line is expected
};

struct parser_state {
    parser_step step = parser_step::seeking_heading;
    bool expects_period_line = false;
    // "COMET " blocks may end without their period line; periodic ones may not.
    bool period_line_required = false;
};

struct run_state {
    line_reader input;
    csv_output output;
    comet_record record;
    parser_state parser;
    std::int64_t record_count = 0;
};

}  // namespace cometcsv
