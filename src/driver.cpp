#include "driver.hpp"

#include "element_parser.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace cometcsv {
namespace {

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

// Quoted only when a CSV reader would otherwise split or end the field.
void put_field(csv_output& output, std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        put_bytes(output, field);
        return;
    }
    put_bytes(output, "\"");
    for (std::size_t start = 0;;) {
        std::size_t quote = field.find('"', start);
        if (quote == std::string_view::npos) {
            put_bytes(output, field.substr(start));
            break;
        }
        put_bytes(output, field.substr(start, quote + 1 - start));
        put_bytes(output, "\"");
        start = quote + 1;
    }
    put_bytes(output, "\"");
}

long read_descriptor(void* context, char* buffer, std::size_t capacity)
{
    int descriptor = *static_cast<int*>(context);
    for (;;) {
        ssize_t got = read(descriptor, buffer, capacity);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool write_descriptor(void* context, const char* bytes, std::size_t size)
{
    int descriptor = *static_cast<int*>(context);
    while (size > 0) {
        ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A directory opens for reading but has no lines to give.
int open_input(const char* path)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (descriptor >= 0 && fstat(descriptor, &status) == 0 && !S_ISDIR(status.st_mode))
        return descriptor;
    if (descriptor >= 0)
        close(descriptor);
    std::fprintf(stderr, "Cannot open input file %s\n", path);
    return -1;
}

bool is_same_file(int first, int second)
{
    struct stat first_status, second_status;
    return fstat(first, &first_status) == 0 && fstat(second, &second_status) == 0 &&
           first_status.st_dev == second_status.st_dev &&
           first_status.st_ino == second_status.st_ino;
}

// Emptied only after it is known not to be the input, which it would destroy.
int open_output(const char* path, int input_descriptor)
{
    int descriptor = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        std::fprintf(stderr, "Cannot open output file %s\n", path);
        return -1;
    }
    if (is_same_file(descriptor, input_descriptor)) {
        close(descriptor);
        std::fprintf(stderr, "Cannot open output file %s: it is the input file\n", path);
        return -1;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0 || (S_ISREG(status.st_mode) && ftruncate(descriptor, 0) != 0)) {
        close(descriptor);
        std::fprintf(stderr, "Cannot open output file %s\n", path);
        return -1;
    }
    return descriptor;
}

}  // namespace

void write_row(run_state& state)
{
    const comet_record& record = state.record;
    const field_text* const fields[] = {
        &record.name,           &record.perihelion_time, &record.perihelion_au,
        &record.eccentricity,   &record.long_perihelion, &record.long_node,
        &record.inclination,    &record.semimajor_axis,  &record.period,
    };
    csv_output& output = state.output;
    for (const field_text* field : fields) {
        if (field != fields[0])
            put_bytes(output, ",");
        put_field(output, field->view());
    }
    put_bytes(output, "\n");
    ++state.record_count;
}

void run_conversion(run_state& state)
{
    put_bytes(state.output, csv_header);
    convert_elements(state);
    flush_output(state.output);
}

int report_outcome(const run_state& state, const char* input_path, const char* output_path)
{
    if (state.input.failed) {
        if (input_path)
            std::fprintf(stderr, "Cannot read input file %s\n", input_path);
        else
            std::fputs("Cannot read standard input\n", stderr);
    }
    if (state.output.failed) {
        if (output_path)
            std::fprintf(stderr, "Cannot write output file %s\n", output_path);
        else
            std::fputs("Cannot write standard output\n", stderr);
    }
    if (state.input.failed || state.output.failed)
        return 2;
    std::fprintf(stderr, "%lld record%s written.\n", static_cast<long long>(state.record_count),
                 state.record_count == 1 ? "" : "s");
    return 0;
}

int run_program(int argc, char** argv)
{
    const char* input_path = argc >= 2 ? argv[1] : nullptr;
    const char* output_path = argc >= 3 ? argv[2] : nullptr;
    int input_descriptor = STDIN_FILENO;
    int output_descriptor = STDOUT_FILENO;
    if (input_path && (input_descriptor = open_input(input_path)) < 0)
        return 2;
    if (output_path && (output_descriptor = open_output(output_path, input_descriptor)) < 0) {
        close(input_descriptor);
        return 2;
    }

    run_state state;
    state.input.source = {read_descriptor, &input_descriptor};
    state.output.sink = {write_descriptor, &output_descriptor};
    run_conversion(state);

    close(input_descriptor);
    if (close(output_descriptor) != 0)
        state.output.failed = true;
    return report_outcome(state, input_path, output_path);
}

}  // namespace cometcsv
