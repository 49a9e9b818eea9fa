// The CSV writer: one row per orbit, each field byte for byte, quoted only
// where a CSV reader would otherwise split or end it.
#include "output_writers.hpp"

#include "byte_scan.hpp"

#include <cstring>

namespace cometcsv {
namespace {

// An unquoted row can be checked with byte counts that never wrap.
static_assert(9 * (field_capacity + 1) < 16 * 255);

// Short fields are copied in one fixed-size move; the bytes past a field's
// end are overwritten by what follows it.
constexpr std::size_t short_field = 32;
static_assert(short_field <= field_capacity);

// The longest row: nine fields, each quoted with every byte a doubled quote,
// their separators, and the slack of one fixed-size move.
constexpr std::size_t max_row_size = 9 * (2 * field_capacity + 2) + 9 + short_field;
static_assert(max_row_size <= output_block_size);

char* put_raw_field(char* out, const field_text& field)
{
    if (field.size <= short_field)
        std::memcpy(out, field.bytes.data(), short_field);  // a fixed size compiles to two moves
    else
        std::memcpy(out, field.bytes.data(), field.size);
    return out + field.size;
}

bool is_csv_special(char byte) { return byte == ',' || byte == '"' || byte == '\r' || byte == '\n'; }

// Quoted only when a CSV reader would otherwise split or end the field.
char* put_field(char* out, std::string_view field)
{
    bool needs_quotes = false;
    for (char byte : field)
        needs_quotes |= is_csv_special(byte);
    if (!needs_quotes) {
        std::memcpy(out, field.data(), field.size());
        return out + field.size();
    }
    *out++ = '"';
    for (char byte : field) {
        if (byte == '"')
            *out++ = '"';
        *out++ = byte;
    }
    *out++ = '"';
    return out;
}

// Where the next row goes, with room for the longest.
char* row_start(output_department& out)
{
    if (out.block.size() - out.size < max_row_size)
        flush_output(out);
    return out.block.data() + out.size;
}

// The orbit's fields in column order, each written by put. Every orbit a
// reading finishes prints T, q, Peri., Node and Incl.: only the others may
// take the values an orbit gets without them.
template <typename Put>
char* put_fields(char* out, const finished_orbit& orbit, Put put)
{
    const comet_record& values = *orbit.values;
    auto put_one = [&](const field_text& field) {
        out = put(out, field);
        *out++ = ',';
    };
    put_one(*orbit.name);
    put_one(values.perihelion_time);
    put_one(values.perihelion_au);
    put_one(column_text(orbit, column_label::eccentricity));
    put_one(values.long_perihelion);
    put_one(values.long_node);
    put_one(values.inclination);
    put_one(column_text(orbit, column_label::semimajor_axis));
    put_one(column_text(orbit, column_label::period));
    return out;
}

// The row written unquoted from row to end, as it must stand: nearly every
// row needs no quotes; the rare one is written again, quoted where needed.
char* quoted_where_needed(char* row, char* end, const finished_orbit& orbit)
{
    if (row_reads_back_unquoted({row, static_cast<std::size_t>(end - row)}))
        return end;
    return put_fields(row, orbit, [](char* out, const field_text& field) { return put_field(out, field.view()); });
}

}  // namespace

// Reading a row back right after writing it waits for the writes to land:
// a row whose bytes are known to need no quotes skips that.
std::optional<lost_reason> write_csv_row(output_department& out, const settled_orbit& settled)
{
    const finished_orbit& orbit = *settled.finished;
    char* row = row_start(out);
    char* end = put_fields(row, orbit, [](char* at, const field_text& field) { return put_raw_field(at, field); });
    if (orbit.may_need_quotes)
        end = quoted_where_needed(row, end, orbit);
    end[-1] = '\n';
    out.size = static_cast<std::size_t>(end - out.block.data());
    return std::nullopt;
}

}  // namespace cometcsv
