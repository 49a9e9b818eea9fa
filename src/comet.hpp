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

// Bytes that can always be read past the end of the bytes read so far, and
// so past the start of a line the reader delivers: the scans look at fixed
// runs of bytes, whole lines at once, whatever their length.
inline constexpr std::size_t line_slack = 128;

// Pieces of a line up to these sizes are copied in one fixed-size move:
// tokens mostly fit the short one, names the long one.
inline constexpr std::size_t short_piece = 32;
inline constexpr std::size_t long_piece = 96;
static_assert(long_piece <= line_slack);

// append for a piece of a delivered line (or of other text with as many
// readable bytes after it): a short one is copied in one fixed-size move,
// which reads into the slack after it.
template <std::size_t Capacity>
void append_longer_from_line(text<Capacity>& target, std::string_view piece)
{
    if (piece.empty())  // an empty view may hold no pointer at all
        return;
    if (piece.size() <= long_piece && Capacity - target.size >= long_piece) {
        std::memcpy(target.bytes.data() + target.size, piece.data(), long_piece);
        target.size += piece.size();
    } else {
        append(target, piece);
    }
}

// Inlined where tokens are taken; the rarer longer and empty pieces are not.
template <std::size_t Capacity>
inline void append_from_line(text<Capacity>& target, std::string_view piece)
{
    if (piece.size() - 1 < short_piece && Capacity - target.size >= short_piece) {  // 1 to 32 bytes
        std::memcpy(target.bytes.data() + target.size, piece.data(), short_piece);
        target.size += piece.size();
    } else {
        append_longer_from_line(target, piece);
    }
}

template <std::size_t Capacity>
void assign_from_line(text<Capacity>& target, std::string_view piece)
{
    target.size = 0;
    append_from_line(target, piece);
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

// A UTF-8 character split by a cut has at most this many bytes after it.
inline constexpr std::size_t utf8_lookahead = 3;

// Large blocks keep the per-line cost to a memchr and a few compares.
inline constexpr std::size_t input_block_size = 128 * 1024;
inline constexpr std::size_t output_block_size = 64 * 1024;

inline constexpr std::size_t no_marks = SIZE_MAX / 2;

struct line_reader {
    byte_source source;
    // Room for one block behind an unfinished line carried over from the
    // last, with the bytes after a cut that tell a split character.
    std::array<char, input_block_size + max_line_length + utf8_lookahead + line_slack> block;
    std::size_t position = 0;
    std::size_t end = 0;
    bool at_end = false;
    bool failed = false;
    // Holds the kept part of a line that runs past the end of a block.
    std::array<char, max_line_length + line_slack> line_buffer;
    // Where each line ends in the 64 bytes from marked_from, a bit per byte
    // (no_marks: not looked at since the bytes last moved).
    std::size_t marked_from = no_marks;
    std::uint64_t line_ends = 0;
    // Physical lines delivered so far; lines skipped unread are not counted.
    std::int64_t line_number = 0;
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
    // Only an e= node line gives a block a known eccentricity, and so a
    // period that cannot be "Parabolic".
    bool block_has_eccentricity = false;
    bool seen_heading = false;
    // Whether the heading's name holds a byte that needs quotes: a block's
    // row skips its check only when neither the name nor its lines hold one.
    bool name_needs_quotes = true;
    std::int64_t time_line_number = 0;
};

// Why a block gave no row. The driver alone words these for the user.
enum class lost_reason : std::uint8_t {
    no_equals_after_day,
    no_node_equals,
    distance_line_short,
    period_line_short,
    heading_instead_of_node,
    heading_instead_of_distance,
    heading_instead_of_period,
    input_ended,
    no_heading_before,
    second_orbit,
    set_incomplete,  // the label reading: a set lacks some of T, q, Peri., Node, Incl.
};

// The labels whose values fill columns, in the order their bits are kept.
enum class column_label : std::uint8_t {
    time, distance, eccentricity, perihelion, node, inclination, semimajor_axis, period,
};
inline constexpr std::size_t column_label_count = 8;

struct lost_block {
    std::int64_t line_number = 0;  // of the block's time line, from 1
    std::string_view name;
    lost_reason reason{};
    std::uint8_t missing_labels = 0;  // for set_incomplete: a bit per column_label
    std::size_t set = 0;              // for set_incomplete: which set, from 0
    std::size_t set_count = 1;
};

using lost_block_function = void (*)(void* context, const lost_block& lost);

// Where the readings tell of blocks that gave no row; no one listens unless
// the user asked.
struct lost_block_sink {
    lost_block_function note = nullptr;
    void* context = nullptr;
};

// The most sets one line can hold: the shortest pair, "q 1" and a blank,
// takes four of its bytes.
inline constexpr std::size_t max_sets = (max_line_length + 1) / 4;

// What one set of a block has gathered so far.
struct label_set {
    std::array<field_text, column_label_count> values;
    std::uint8_t filled = 0;  // a bit per column_label
};

struct label_state {
    bool in_block = false;
    bool has_time = false;
    std::int64_t time_line_number = 0;
    std::size_t set_count = 0;
    // Where set k begins, for k >= 1, learned from labels repeated on one line.
    std::array<std::size_t, max_sets> set_columns;
    std::array<label_set, max_sets> sets;
    std::size_t touched_sets = max_sets;  // sets from 0 that may hold values
};

enum class reading : std::uint8_t {
    by_position,  // the default: values by the place of their line and "="
    by_labels,
};

struct run_state {
    line_reader input;
    csv_output output;
    comet_record record;
    parser_state parser;
    label_state labels;
    reading chosen_reading = reading::by_position;
    lost_block_sink lost_blocks;
    std::int64_t record_count = 0;
};

inline bool explaining(const run_state& state) { return state.lost_blocks.note != nullptr; }

inline void report_lost_block(run_state& state, const lost_block& lost)
{
    if (state.lost_blocks.note)
        state.lost_blocks.note(state.lost_blocks.context, lost);
}

}  // namespace cometcsv
