#include "csv_output.hpp"

#include "byte_scan.hpp"

#include <cstring>

namespace cometcsv {

void flush_output(csv_output& output)
{
    if (!output.failed && output.size > 0 &&
        !output.sink.write(output.sink.context, output.block.data(), output.size))
        output.failed = true;
    output.size = 0;
}

void put_bytes(csv_output& output, std::string_view bytes)
{
    if (output.block.size() - output.size < bytes.size())
        flush_output(output);
    std::memcpy(output.block.data() + output.size, bytes.data(), bytes.size());
    output.size += bytes.size();
}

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
char* row_start(csv_output& output)
{
    if (output.block.size() - output.size < max_row_size)
        flush_output(output);
    return output.block.data() + output.size;
}

// Ends the row written up to out and counts it.
void end_row(csv_output& output, char* out)
{
    out[-1] = '\n';
    output.size = static_cast<std::size_t>(out - output.block.data());
    ++output.record_count;
    if (output.flush_every_line)
        flush_output(output);
}

// The row written unquoted from row to out, as it must stand: nearly every
// row needs no quotes; the rare one is written again from the fields
// list_fields() gives. Returns its end.
template <typename FieldList>
char* quoted_where_needed(char* row, char* out, FieldList list_fields)
{
    if (row_reads_back_unquoted({row, static_cast<std::size_t>(out - row)}))
        return out;
    out = row;
    for (const field_text* field : list_fields()) {
        out = put_field(out, field->view());
        *out++ = ',';
    }
    return out;
}

template <typename... Fields>
char* put_raw_fields(char* out, const Fields&... fields)
{
    ((out = put_raw_field(out, fields), *out++ = ','), ...);
    return out;
}

// The record's fields stand at fixed places: written one after another,
// without a list to walk.
char* put_raw_record(char* row, const comet_record& record)
{
    return put_raw_fields(row, record.name, record.perihelion_time, record.perihelion_au, record.eccentricity,
                          record.long_perihelion, record.long_node, record.inclination, record.semimajor_axis,
                          record.period);
}

}  // namespace

void write_fields(csv_output& output, const row_fields& fields)
{
    char* row = row_start(output);
    char* out = row;
    for (const field_text* field : fields) {
        out = put_raw_field(out, *field);
        *out++ = ',';
    }
    end_row(output, quoted_where_needed(row, out, [&] { return fields; }));
}

void write_row(csv_output& output, const comet_record& record)
{
    char* row = row_start(output);
    end_row(output, quoted_where_needed(row, put_raw_record(row, record), [&] {
                return row_fields{&record.name, &record.perihelion_time, &record.perihelion_au,
                                  &record.eccentricity, &record.long_perihelion, &record.long_node,
                                  &record.inclination, &record.semimajor_axis, &record.period};
            }));
}

// Reading a row back right after writing it waits for the writes to land:
// a row whose bytes are known already skips that.
void write_unquoted_row(csv_output& output, const comet_record& record)
{
    end_row(output, put_raw_record(row_start(output), record));
}

void write_line(csv_output& output, std::string_view line)
{
    put_bytes(output, line);
    put_bytes(output, "\n");
    ++output.record_count;
    if (output.flush_every_line)
        flush_output(output);
}

}  // namespace cometcsv
