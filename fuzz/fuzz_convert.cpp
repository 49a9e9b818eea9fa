// Feeds arbitrary bytes through the conversion the program runs, in
// process, and aborts when an output invariant breaks.
#include "comet.hpp"
#include "driver.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

struct memory_input {
    std::string_view bytes;
    std::size_t chunk;
    std::size_t position = 0;
};

long read_memory(void* context, char* buffer, std::size_t capacity)
{
    auto& input = *static_cast<memory_input*>(context);
    std::size_t count = std::min({input.bytes.size() - input.position, capacity, input.chunk});
    input.bytes.copy(buffer, count, input.position);
    input.position += count;
    return static_cast<long>(count);
}

bool write_memory(void* context, const char* bytes, std::size_t size)
{
    static_cast<std::string*>(context)->append(bytes, size);
    return true;
}

struct outcome {
    std::string output;
    std::int64_t record_count;
};

outcome convert(std::string_view input, std::size_t chunk)
{
    memory_input source{input, chunk};
    outcome result;
    // The start state, every time, in storage reused so that no run pays for
    // mapping a fresh one.
    static auto* storage = new cometcsv::run_state;
    cometcsv::run_state* state = new (storage) cometcsv::run_state;
    state->input.source = {read_memory, &source};
    state->output.sink = {write_memory, &result.output};
    cometcsv::run_conversion(*state);
    if (state->input.failed || state->output.failed)
        std::abort();
    result.record_count = state->record_count;
    return result;
}

void check(bool holds, const char* invariant)
{
    if (!holds) {
        std::fprintf(stderr, "broken invariant: %s\n", invariant);
        std::abort();
    }
}

// Reads one CSV record as a strict reader would; returns its field count,
// or -1 when the record is malformed (a stray quote, no line end).
int count_fields(std::string_view csv, std::size_t& position)
{
    int fields = 1;
    bool quoted = false;
    bool field_start = true;
    for (; position < csv.size(); ++position) {
        char byte = csv[position];
        if (quoted) {
            if (byte == '"') {
                if (position + 1 < csv.size() && csv[position + 1] == '"')
                    ++position;
                else
                    quoted = false;
            }
            continue;
        }
        if (byte == '"') {
            if (!field_start)
                return -1;
            quoted = true;
            field_start = false;
        } else if (byte == ',') {
            ++fields;
            field_start = true;
        } else if (byte == '\n') {
            ++position;
            return fields;
        } else if (byte == '\r') {
            return -1;  // a bare carriage return ends a record for some readers
        } else {
            if (!field_start && position > 0 && csv[position - 1] == '"')
                return -1;
            field_start = false;
        }
    }
    return -1;
}

// Physical lines that begin with a heading prefix: every row needs one.
std::int64_t heading_lines(std::string_view input)
{
    std::int64_t headings = 0;
    for (std::size_t start = 0; start < input.size();) {
        std::string_view line = input.substr(start);
        if (line.starts_with("COMET ") || line.starts_with("PERIODIC COMET "))
            ++headings;
        std::size_t feed = input.find('\n', start);
        start = feed == std::string_view::npos ? input.size() : feed + 1;
    }
    return headings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    outcome first = convert(input, size + 1);

    std::string_view csv = first.output;
    check(csv.starts_with(cometcsv::csv_header), "output starts with the header");
    std::size_t position = cometcsv::csv_header.size();
    std::int64_t rows = 0;
    while (position < csv.size()) {
        check(count_fields(csv, position) == 9, "every row reads as nine fields");
        ++rows;
    }
    check(rows == first.record_count, "rows written equal the count reported");
    check(rows <= heading_lines(input), "every row has a heading line before it");
    check(convert(input, size + 1).output == first.output, "the same bytes convert the same");
    check(convert(input, 7).output == first.output, "read sizes do not change the output");
    return 0;
}
