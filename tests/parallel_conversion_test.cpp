// Converting in parts on threads gives byte for byte what one thread gives:
// the CSV, the --explain lines, the count and the failures.
#include "parallel_conversion.hpp"
#include "allocation_counter.hpp"
#include "driver.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace cometcsv {
namespace {

// The input in memory, failing every read that reaches fail_at.
struct memory_file {
    std::string_view bytes;
    std::int64_t fail_at = -1;
    // The size the run is told, where the file grew after it was measured.
    std::int64_t measured_size = -1;
    // Where the file ends from the first read at its start on, as when it is
    // cut short once the conversion begins; the flag tells it has been.
    std::int64_t shrinks_to = -1;
    std::atomic<bool>* shrunk = nullptr;
};

long read_memory_at(void* context, char* buffer, std::size_t capacity, std::int64_t offset)
{
    auto& file = *static_cast<memory_file*>(context);
    std::int64_t size = static_cast<std::int64_t>(file.bytes.size());
    if (file.shrunk && (offset == 0 || *file.shrunk)) {
        *file.shrunk = true;
        size = file.shrinks_to;
    }
    if (file.fail_at >= 0 && offset + static_cast<std::int64_t>(capacity) > file.fail_at) {
        // The bytes before the failure come first, as a short read.
        if (offset >= file.fail_at)
            return -1;
        capacity = static_cast<std::size_t>(file.fail_at - offset);
    }
    if (offset >= size)
        return 0;
    std::size_t count = std::min(capacity, static_cast<std::size_t>(size - offset));
    file.bytes.copy(buffer, count, static_cast<std::size_t>(offset));
    return static_cast<long>(count);
}

bool append(void* context, const char* bytes, std::size_t size)
{
    static_cast<std::string*>(context)->append(bytes, size);
    return true;
}

// The --explain lines into text, as the program words them.
explanation_output explanations_into(std::string& text)
{
    explanation_output out;
    out.sink = {append, &text};
    out.word = append_explanation;
    return out;
}

// One thread, reading front to back, failing at the same byte.
struct memory_stream {
    memory_file file;
    std::int64_t position = 0;
};

long read_memory_stream(void* context, char* buffer, std::size_t capacity)
{
    auto& stream = *static_cast<memory_stream*>(context);
    long got = read_memory_at(&stream.file, buffer, capacity, stream.position);
    if (got > 0)
        stream.position += got;
    return got;
}


void explain_to_string(void* context, const lost_block& lost)
{
    append_explanation(*static_cast<std::string*>(context), lost);
}

struct result {
    std::string csv;
    std::string explanations;
    run_outcome outcome;
};

result on_one_thread(const memory_file& file, const parallel_settings& settings)
{
    result one;
    memory_stream stream{file};
    auto state = std::make_unique<run_state>();
    start_run(*state, {settings.chosen, settings.format, settings.given_equinox, settings.source}, {read_memory_stream, &stream},
              {append, &one.csv},
              settings.explain ? lost_block_sink{explain_to_string, &one.explanations} : lost_block_sink{});
    run_conversion(*state);
    one.outcome = outcome_of(*state);
    return one;
}

result on_one_thread(const memory_file& file, reading chosen, bool explain)
{
    return on_one_thread(file, {1, 0, chosen, explain});
}

result on_threads(memory_file file, const parallel_settings& settings)
{
    // The header is the driver's, written once before any part.
    result many;
    many.csv = header_of(settings.format);
    std::int64_t size = file.measured_size >= 0 ? file.measured_size : static_cast<std::int64_t>(file.bytes.size());
    explanation_output explanations = explanations_into(many.explanations);
    many.outcome = convert_in_parallel({read_memory_at, &file, size}, {append, &many.csv}, explanations, settings);
    return many;
}

result on_threads(memory_file file, reading chosen, bool explain, std::size_t threads, std::size_t part_size)
{
    return on_threads(file, {threads, part_size, chosen, explain});
}

void expect_same(const result& one, const result& many, const std::string& what)
{
    EXPECT_EQ(many.csv, one.csv) << what;
    EXPECT_EQ(many.explanations, one.explanations) << what;
    EXPECT_EQ(many.outcome.record_count, one.outcome.record_count) << what;
    EXPECT_EQ(many.outcome.input_failed, one.outcome.input_failed) << what;
    EXPECT_EQ(many.outcome.output_failed, one.outcome.output_failed) << what;
}

std::string generated(const std::string& mode, std::size_t size)
{
    std::string path = testing::temporary_directory() + "/generated.txt";
    std::string command = std::string("'") + COMETCSV_GENERATOR + "' 5 " + std::to_string(size) + " " + mode +
                          " > '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return testing::read_file(path);
}

// Every fixture and the example, one after the other: blocks of every
// kind, lost ones among them, under both readings' headings.
std::string every_fixture()
{
    std::string all = testing::read_file(testing::source_path("examples/comets.txt"));
    for (const char* directory : {"tests/fixtures", "tests/fixtures/labels", "tests/fixtures/worded"})
        for (const auto& entry : std::filesystem::directory_iterator(testing::source_path(directory)))
            if (entry.path().extension() == ".txt")
                all += testing::read_file(entry.path());
    return all;
}

const reading both_readings[] = {reading::by_position, reading::by_labels};

TEST(parallel_conversion, cuts_at_every_heading_of_a_small_input)
{
    // Spans of one byte put a cut at every heading line there is.
    // Rounds of one span or a few make parts wait for a later round's cut.
    std::string input = every_fixture();
    for (reading chosen : both_readings)
        for (bool explain : {false, true})
            for (std::size_t part_size : {1, 7, 100, 1000})
                for (std::size_t round_spans : {1, 3, 4096}) {
                    parallel_settings settings{3, part_size, chosen, explain};
                    settings.round_spans = round_spans;
                    expect_same(on_one_thread({input}, chosen, explain), on_threads({input}, settings),
                                "fixtures, parts of " + std::to_string(part_size) + " in rounds of " +
                                    std::to_string(round_spans) + ", reading " + std::to_string(int(chosen)) +
                                    (explain ? ", explaining" : ""));
                }
}

// A line that begins like a heading but is none is no place to cut, even
// where a span starts with it: there the block before goes on.
TEST(parallel_conversion, cuts_only_at_heading_lines)
{
    const std::string block_start = "COMET A\nT = 2000 Jan. 2 = 1\n";
    for (std::string like_a_heading : {"COMETX Node = 5", "PERIODIC COMETX Node = 5", "COMET", "PERIODIC COMET"}) {
        std::string input = block_start + like_a_heading + " = 5\nq = 3  i = 4\n";
        for (reading chosen : both_readings)
            for (std::size_t threads : {1, 2})
                expect_same(on_one_thread({input}, chosen, true),
                            on_threads({input}, chosen, true, threads, block_start.size()),
                            like_a_heading + " at the start of a span, reading " + std::to_string(int(chosen)));
    }
}

// The label reading starts afresh at a designation line unless the block
// before it waits for magnitudes that the line gives: there it is no
// heading, and the next block keeps the name in force.
TEST(parallel_conversion, cuts_at_designation_lines_that_start_afresh)
{
    const std::string first_block = "C/2031 K2 (EXAMPLE)\n"
                                    "T 2031 May  17.40213 TT\n"
                                    "q   1.3402117     (2000.0)\n"
                                    "e   0.9951532      Peri.  122.40113\n"
                                    "Node    41.80822   Incl.   71.22540\n"
                                    "From 412 observations 2030 Dec. 2-2031 May 30.\n";
    const std::string next_block = "T 2032 Jan.  5.5 TT\n"
                                   "q   1.5     (2000.0)\n"
                                   "e   0.5      Peri.  10.0\n"
                                   "Node    20.0   Incl.   30.0\n";
    for (std::string designation_line : {"C/2031 K3 M1 10.8 K1 5.1", "    C/2031 K3", "C/2031 K3 A1 +1.23"}) {
        std::string input = first_block + designation_line + "\n" + next_block;
        for (output_format format : {output_format::csv, output_format::xephem}) {
            parallel_settings settings{2, first_block.size(), reading::by_labels, true};
            settings.format = format;
            expect_same(on_one_thread({input}, settings), on_threads({input}, settings),
                        designation_line + " at the start of a span, format " + std::to_string(int(format)));
        }
    }
}

TEST(parallel_conversion, matches_one_thread_at_every_density)
{
    // The label layouts without a COMET heading are cut at designation lines.
    for (const char* mode : {"typical", "inner", "dense", "prose", "minor-planet", "label-lines"}) {
        std::string input = generated(mode, 400000) + every_fixture();
        for (reading chosen : both_readings)
            for (bool explain : {false, true})
                for (std::size_t threads : {1, 2, 8})
                    expect_same(on_one_thread({input}, chosen, explain),
                                on_threads({input}, chosen, explain, threads, 16384),
                                std::string(mode) + ", " + std::to_string(threads) + " threads, reading " +
                                    std::to_string(int(chosen)) + (explain ? ", explaining" : ""));
    }
}

// Web copies hold a page a line: lines of every length past a block's,
// read whole by the label reading and cut by the default one.
TEST(parallel_conversion, reads_long_lines_as_one_thread_does)
{
    std::string text = generated("typical", 400000) + every_fixture();
    std::string input;
    std::size_t lines_in_this = 0, join = 3;
    for (char byte : text) {
        if (byte == '\n' && ++lines_in_this < join) {
            input += ' ';
            continue;
        }
        input += byte;
        if (byte == '\n') {
            lines_in_this = 0;
            join = join % 40 + 7;
        }
    }
    for (reading chosen : both_readings)
        for (bool explain : {false, true})
            for (std::size_t threads : {2, 8})
                expect_same(on_one_thread({input}, chosen, explain),
                            on_threads({input}, chosen, explain, threads, 16384),
                            std::to_string(threads) + " threads, reading " + std::to_string(int(chosen)) +
                                (explain ? ", explaining" : ""));
    EXPECT_GT(on_one_thread({input}, reading::by_labels, false).outcome.record_count, 100);
}

TEST(parallel_conversion, fails_a_read_where_one_thread_fails_it)
{
    std::string input = generated("dense", 60000) + every_fixture();
    for (reading chosen : both_readings)
        for (std::int64_t fail_at = 0; fail_at <= static_cast<std::int64_t>(input.size()); fail_at += 997) {
            result one = on_one_thread({input, fail_at}, chosen, true);
            ASSERT_TRUE(one.outcome.input_failed);
            expect_same(one, on_threads({input, fail_at}, chosen, true, 4, 4096),
                        "read failing at " + std::to_string(fail_at) + ", reading " + std::to_string(int(chosen)));
        }
}

TEST(parallel_conversion, stops_writing_at_the_first_failed_write)
{
    std::string input = generated("typical", 200000);
    struct failing_sink {
        std::string bytes;
        int writes = 0;
        int fail_on = 0;
    };
    for (int fail_on = 1; fail_on <= 6; ++fail_on) {
        failing_sink sink{{}, 0, fail_on};
        auto write = [](void* context, const char* bytes, std::size_t size) {
            auto& out = *static_cast<failing_sink*>(context);
            if (++out.writes >= out.fail_on)
                return false;
            out.bytes.append(bytes, size);
            return true;
        };
        std::string explanation_text;
        explanation_output explanations = explanations_into(explanation_text);
        memory_file file{input};
        run_outcome outcome = convert_in_parallel({read_memory_at, &file, static_cast<std::int64_t>(input.size())},
                                                  {write, &sink}, explanations, {4, 16384, reading::by_position, false});
        EXPECT_TRUE(outcome.output_failed) << "write " << fail_on;
        EXPECT_EQ(sink.writes, fail_on) << "no write is tried after a failure";
        EXPECT_TRUE(on_one_thread({input}, reading::by_position, false).csv.starts_with(std::string(csv_header) + sink.bytes));
    }
}

// A file cut short while it is read: the rows are those of a prefix, the
// run fails, and nothing after the gap is written.
TEST(parallel_conversion, fails_where_the_file_ends_before_a_part_does)
{
    std::string input = generated("typical", 400000);
    for (reading chosen : both_readings)
        for (std::size_t cut : {input.size() / 5, input.size() / 2, 3 * input.size() / 4}) {
            result whole = on_one_thread({input}, chosen, false);
            std::atomic<bool> shrunk{false};
            result many = on_threads({input, -1, -1, static_cast<std::int64_t>(cut), &shrunk}, chosen, false, 2, 16384);
            std::string what = "cut at " + std::to_string(cut) + ", reading " + std::to_string(int(chosen));
            EXPECT_TRUE(many.outcome.input_failed) << what;
            EXPECT_TRUE(whole.csv.starts_with(many.csv)) << what;
            // The parts before the one that met the end are all written.
            result before = on_one_thread({std::string_view(input).substr(0, cut - 20000)}, chosen, false);
            EXPECT_GE(many.csv.size(), before.csv.size()) << what;
        }
}

// A file that grows while it is read converts to its end, as on one thread.
TEST(parallel_conversion, reads_a_growing_file_to_its_end)
{
    std::string input = generated("typical", 400000);
    for (reading chosen : both_readings)
        for (bool explain : {false, true})
            expect_same(on_one_thread({input}, chosen, explain),
                        on_threads({input, -1, static_cast<std::int64_t>(input.size() / 2)}, chosen, explain, 4, 16384),
                        "reading " + std::to_string(int(chosen)) + (explain ? ", explaining" : ""));
}

// A part that cannot be cut, with rows and explanations for every line, is
// written straight through while the later parts together hold no more than
// their bound.
TEST(parallel_conversion, holds_a_bounded_amount_behind_a_huge_part)
{
    std::string no_heading;
    while (no_heading.size() < 3 * 1024 * 1024)
        no_heading += "     T = 2031 May 1.5 TT   Peri. = 10.5\n";
    std::string lost_blocks;
    while (lost_blocks.size() < 2 * 1024 * 1024)
        lost_blocks += "COMET LOST\n     T = 2031 May 1.5 TT   Peri. = 10.5\n\n";
    std::string input = no_heading + lost_blocks + generated("dense", 2 * 1024 * 1024);
    // Under either bound a part holds some of a write in blocks of a quarter
    // of it, and waits its turn for the rest.
    for (std::size_t bound : {std::size_t{4096}, 3 * output_block_size})
        for (reading chosen : both_readings)
            for (bool explain : {false, true}) {
                parallel_settings settings{4, 512 * 1024, chosen, explain, bound};
                result many = on_threads({input}, settings);
                std::string what = "bound " + std::to_string(bound) + ", reading " +
                                   std::to_string(int(chosen)) + (explain ? ", explaining" : "");
                expect_same(on_one_thread({input}, chosen, explain), many, what);
                // The waiting parts hold their bound together, and past it only
                // the block of explanations each took before it waits its turn.
                EXPECT_LE(many.outcome.most_bytes_held, bound + settings.threads * (bound / 4)) << what;
            }
}

TEST(parallel_conversion, fails_when_the_explanations_cannot_be_written)
{
    std::string input = generated("typical", 200000) + every_fixture();
    memory_file file{input};
    std::string csv(csv_header);
    auto refuse = [](void*, const char*, std::size_t) { return false; };
    explanation_output explanations;
    explanations.sink = {refuse, nullptr};
    explanations.word = append_explanation;
    run_outcome outcome = convert_in_parallel({read_memory_at, &file, static_cast<std::int64_t>(input.size())},
                                              {append, &csv}, explanations, {4, 16384, reading::by_labels, true});
    EXPECT_TRUE(outcome.explanations_failed);
    EXPECT_EQ(csv, on_one_thread({input}, reading::by_labels, false).csv);
}

TEST(parallel_conversion, writes_the_orbit_formats_as_one_thread_does)
{
    // The minor-planet layout's magnitudes follow the line that ends a
    // block, and its designation lines are where the parts begin.
    std::string input = generated("typical", 300000) + generated("minor-planet", 200000) + every_fixture();
    for (output_format format : {output_format::mpc, output_format::xephem}) {
        parallel_settings settings{4, 16384, reading::by_labels, true};
        settings.format = format;
        settings.given_equinox = 1950;
        result one = on_one_thread({input}, settings);
        expect_same(one, on_threads({input}, settings), "format " + std::to_string(int(format)));
        EXPECT_GT(one.outcome.record_count, 0);
    }
}

// The tables for analysis tell the file and the line of every orbit: on
// threads each part counts its lines from the file's start, explaining or not.
TEST(parallel_conversion, writes_the_tables_for_analysis_as_one_thread_does)
{
    std::string input = generated("typical", 300000) + every_fixture();
    for (output_format format : {output_format::table, output_format::jsonl})
        for (bool explain : {false, true}) {
            parallel_settings settings{4, 16384, reading::by_labels, explain};
            settings.format = format;
            settings.source = "comets.txt";
            result one = on_one_thread({input}, settings);
            expect_same(one, on_threads({input}, settings),
                        "format " + std::to_string(int(format)) + (explain ? ", explaining" : ""));
            EXPECT_GT(one.outcome.record_count, 0);
            EXPECT_NE(one.csv.find("comets.txt"), std::string::npos);
        }
}

// Fails each allocation of a run on threads in turn, on every thread that
// makes one: each run ends out of memory with the rows before the failure
// written, or, where the allocation was not made, whole. None ends the
// program.
TEST(parallel_conversion, ends_out_of_memory_whichever_allocation_fails)
{
    std::string input = generated("typical", 150000) + every_fixture();
    for (reading chosen : both_readings)
        for (bool explain : {false, true}) {
            parallel_settings settings{3, 16384, chosen, explain};
            settings.round_spans = 4;
            result one = on_one_thread({input}, settings);
            testing::start_counting_allocations();
            result clean = on_threads({input}, settings);
            std::int64_t made = testing::stop_counting_allocations().allocations;
            expect_same(one, clean, "no allocation failing");
            int ended_out_of_memory = 0;
            for (std::int64_t failing = 1; failing <= made + 8; ++failing) {
                result many;
                many.csv.reserve(2 * one.csv.size());
                many.explanations.reserve(2 * one.explanations.size());
                memory_file file{input};
                explanation_output explanations = explanations_into(many.explanations);
                testing::start_counting_allocations(failing);
                many.outcome = convert_in_parallel({read_memory_at, &file, static_cast<std::int64_t>(input.size())},
                                                   {append, &many.csv}, explanations, settings);
                testing::stop_counting_allocations();
                std::string what = "allocation " + std::to_string(failing) + " failing, reading " +
                                   std::to_string(int(chosen)) + (explain ? ", explaining" : "");
                if (!many.outcome.out_of_memory) {
                    expect_same(one, {std::string(csv_header) + many.csv, many.explanations, many.outcome}, what);
                    continue;
                }
                ++ended_out_of_memory;
                EXPECT_TRUE(one.csv.starts_with(std::string(csv_header) + many.csv)) << what;
                EXPECT_TRUE(one.explanations.starts_with(many.explanations)) << what;
                EXPECT_FALSE(many.outcome.input_failed || many.outcome.output_failed) << what;
            }
            EXPECT_GT(ended_out_of_memory, made / 2);
        }
}

// What is kept of a file's cuts does not grow with the file: a run told
// the file is a tebibyte holds no more than one told its true size (the
// bytes end where the true size does).
TEST(parallel_conversion, holds_the_same_memory_whatever_the_files_size)
{
    std::string input = generated("typical", 2 * 1024 * 1024);
    constexpr std::int64_t tebibyte = std::int64_t{1} << 40;
    for (bool explain : {false, true}) {
        parallel_settings settings{4, 256 * 1024, reading::by_labels, explain};
        testing::start_counting_allocations();
        result true_size = on_threads({input}, settings);
        std::size_t held_at_true_size = testing::stop_counting_allocations().most_bytes_held;
        testing::start_counting_allocations();
        result told_larger = on_threads({input, -1, tebibyte}, settings);
        std::size_t held_when_larger = testing::stop_counting_allocations().most_bytes_held;
        std::string what = explain ? "explaining" : "not explaining";
        expect_same(true_size, told_larger, what);
        EXPECT_LT(held_when_larger, held_at_true_size + 1024 * 1024) << what;
        EXPECT_LT(held_when_larger, std::size_t{16} * 1024 * 1024) << what;
    }
}

}  // namespace
}  // namespace cometcsv
