#include "parallel_conversion.hpp"

#include "byte_scan.hpp"
#include "csv_output.hpp"
#include "line_input.hpp"
#include "vocabulary.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace cometcsv {
namespace {

// Where a part may begin: a line that starts with a heading of the default
// reading at its first byte. At such a line both readings start afresh but
// for the name.
constexpr std::size_t longest_split_prefix = longest_heading_prefix;

long read_fully(const positional_source& input, char* buffer, std::size_t wanted, std::int64_t offset)
{
    std::size_t got = 0;
    while (got < wanted) {
        long count = input.read_at(input.context, buffer + got, wanted - got, offset + static_cast<std::int64_t>(got));
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    return static_cast<long>(got);
}

// The first offset in [from, to), from > 0, where a heading line begins, or
// -1 when there is none or the bytes cannot be read: the part before then
// simply goes on, and its own reads meet any failure.
std::int64_t find_heading(const positional_source& input, std::int64_t from, std::int64_t to)
{
    // A heading is usually near, so the first read is small; later ones grow.
    constexpr std::size_t first_window = 4 * 1024;
    constexpr std::size_t largest_window = 64 * 1024;
    // Each window holds the byte before its first place and the prefix after its last.
    auto buffer = std::make_unique_for_overwrite<char[]>(1 + largest_window + longest_split_prefix);
    std::size_t window_size = first_window;
    for (std::int64_t at = from; at < to; at += static_cast<std::int64_t>(window_size)) {
        if (at > from)
            window_size = std::min(2 * window_size, largest_window);
        long got = read_fully(input, buffer.get(), 1 + window_size + longest_split_prefix, at - 1);
        if (got <= 1)
            return -1;
        const char* first = buffer.get() + 1;
        const char* filled = buffer.get() + got;
        const char* end = std::min(first + std::min<std::int64_t>(to - at, window_size), filled);
        for (const char* line = find_line_starting_with(first, end, comet_heading_first, periodic_heading_first); line;
             line = find_line_starting_with(line + 1, end, comet_heading_first, periodic_heading_first))
            if (is_heading({line, static_cast<std::size_t>(filled - line)}))
                return at + (line - first);
    }
    return -1;
}

// A machine that has no thread to spare still converts, on fewer threads.
template <typename Work>
bool start_thread(std::vector<std::thread>& threads, Work& work)
{
    try {
        threads.emplace_back(work);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Runs work(index) for every index below count on up to threads threads.
template <typename Work>
void run_on_threads(std::size_t threads, std::size_t count, Work work)
{
    std::atomic<std::size_t> next{0};
    auto take = [&] {
        for (std::size_t index; (index = next++) < count;)
            work(index);
    };
    std::vector<std::thread> helpers;
    for (std::size_t helper = 1; helper < std::min(threads, count); ++helper)
        if (!start_thread(helpers, take))
            break;
    take();
    for (std::thread& helper : helpers)
        helper.join();
}

// The offsets where parts begin: 0, then the first heading line in each
// span of part_size bytes that has one.
std::vector<std::int64_t> part_starts(const positional_source& input, const parallel_settings& settings)
{
    std::int64_t span = static_cast<std::int64_t>(settings.part_size);
    std::size_t spans = static_cast<std::size_t>((input.size + span - 1) / span);
    std::vector<std::int64_t> found(spans, -1);
    run_on_threads(settings.threads, spans, [&](std::size_t index) {
        if (index > 0)
            found[index] = find_heading(input, static_cast<std::int64_t>(index) * span,
                                        std::min(input.size, static_cast<std::int64_t>(index + 1) * span));
    });
    std::vector<std::int64_t> starts{0};
    for (std::size_t index = 1; index < spans; ++index)
        if (found[index] >= 0)
            starts.push_back(found[index]);
    return starts;
}

struct kept_lost_block {
    lost_block lost;
    // lost.name and lost.label point into the run state, which moves on.
    std::string name;
    std::string label;
    std::string value_text;
};

// One part's conversion, kept until the parts before it are written.
struct part_result {
    std::string csv;
    std::vector<kept_lost_block> lost_blocks;
    std::int64_t rows = 0;
    std::int64_t lines = 0;
    bool input_failed = false;
};

// A part's bytes run through the heading line that begins the next part:
// that line ends the part's last block exactly as it does on one thread,
// and a failure to read it fails this part as it would fail one thread.
struct part_source {
    const positional_source* input;
    std::int64_t position;
    std::int64_t next_heading;  // where the next part begins, or -1 for the last part
    std::int64_t end;           // known once the heading line's end has been read
};

long read_part(void* context, char* buffer, std::size_t capacity)
{
    auto& part = *static_cast<part_source*>(context);
    bool end_known = part.next_heading < 0 || part.end >= 0;
    std::int64_t wanted = static_cast<std::int64_t>(capacity);
    if (end_known)
        wanted = std::min(wanted, (part.end >= 0 ? part.end : part.input->size) - part.position);
    if (wanted <= 0)
        return 0;
    long got = part.input->read_at(part.input->context, buffer, static_cast<std::size_t>(wanted), part.position);
    if (got > 0 && !end_known) {
        std::int64_t heading_at = std::max<std::int64_t>(part.next_heading - part.position, 0);
        if (heading_at < got)
            if (const void* feed = std::memchr(buffer + heading_at, '\n', static_cast<std::size_t>(got - heading_at))) {
                got = static_cast<const char*>(feed) - buffer + 1;
                part.end = part.position + got;
            }
    }
    if (got > 0)
        part.position += got;
    return got;
}

bool append_to_string(void* context, const char* bytes, std::size_t size)
{
    static_cast<std::string*>(context)->append(bytes, size);
    return true;
}

void keep_lost_block(void* context, const lost_block& lost)
{
    static_cast<part_result*>(context)->lost_blocks.push_back(
        {lost, std::string(lost.name), std::string(lost.label), std::string(lost.value_text)});
}

void convert_part(run_state& state, const positional_source& input, std::int64_t begin, std::int64_t next_heading,
                  const parallel_settings& settings, part_result& result)
{
    part_source source{&input, begin, next_heading, -1};
    result.csv.clear();
    result.lost_blocks.clear();
    new (&state) run_state;
    state.input.source = {read_part, &source};
    state.output.sink = {append_to_string, &result.csv};
    state.chosen_reading = settings.chosen;
    if (settings.explain)
        state.lost_blocks = {keep_lost_block, &result};
    convert_input(state);
    result.rows = state.output.record_count;
    // The next part counts its heading line itself, and tells of it.
    result.lines = state.input.line_number - (next_heading >= 0 && state.input.line_number > 0);
    std::erase_if(result.lost_blocks, [&](const kept_lost_block& kept) { return kept.lost.line_number > result.lines; });
    result.input_failed = state.input.failed;
}

// Parts are converted ahead of the writer by at most this many.
struct part_pipeline {
    std::vector<part_result> slots;
    std::vector<bool> done;
    std::size_t written = 0;
    bool stopped = false;
    bool out_of_memory = false;
    std::size_t workers_waiting = 0;
    std::mutex lock;
    // Apart, so that a finished part wakes the writer alone, and only when
    // it is the part the writer waits for, and a written part wakes only
    // workers that wait for its slot.
    std::condition_variable next_part_done;
    std::condition_variable slot_freed;
};

void write_explanations(const byte_sink& explanations, const part_result& part, std::int64_t line_offset)
{
    std::string text;
    for (const kept_lost_block& kept : part.lost_blocks) {
        lost_block lost = kept.lost;
        lost.name = kept.name;
        lost.label = kept.label;
        lost.value_text = kept.value_text;
        lost.line_number += line_offset;
        if (lost.ended_at > 0)
            lost.ended_at += line_offset;
        append_explanation(text, lost);
    }
    if (!text.empty())
        explanations.write(explanations.context, text.data(), text.size());
}

}  // namespace

run_outcome convert_in_parallel(const positional_source& input, const byte_sink& output,
                                const byte_sink& explanations, const parallel_settings& settings)
{
    run_outcome outcome;
    if (!output.write(output.context, csv_header.data(), csv_header.size())) {
        outcome.output_failed = true;
        return outcome;
    }
    std::vector<std::int64_t> starts = part_starts(input, settings);
    std::size_t parts = starts.size();
    std::size_t workers = std::max<std::size_t>(1, std::min(settings.threads, parts));

    part_pipeline pipeline;
    pipeline.slots.resize(2 * workers);
    pipeline.done.assign(parts, false);
    std::atomic<std::size_t> next_part{0};
    auto convert_parts = [&] {
        auto state = std::make_unique<run_state>();
        for (std::size_t part; (part = next_part++) < parts;) {
            part_result* slot;
            {
                std::unique_lock hold(pipeline.lock);
                ++pipeline.workers_waiting;
                pipeline.slot_freed.wait(hold, [&] {
                    return pipeline.stopped || part < pipeline.written + pipeline.slots.size();
                });
                --pipeline.workers_waiting;
                if (pipeline.stopped)
                    return;
                slot = &pipeline.slots[part % pipeline.slots.size()];
            }
            convert_part(*state, input, starts[part], part + 1 < parts ? starts[part + 1] : -1, settings, *slot);
            std::lock_guard hold(pipeline.lock);
            pipeline.done[part] = true;
            if (part == pipeline.written)
                pipeline.next_part_done.notify_one();
        }
    };
    // A worker that cannot grow a part's buffers stops the run; the writer says why.
    auto work = [&] {
        try {
            convert_parts();
        } catch (const std::bad_alloc&) {
            std::lock_guard hold(pipeline.lock);
            pipeline.out_of_memory = pipeline.stopped = true;
            pipeline.next_part_done.notify_one();
            pipeline.slot_freed.notify_all();
        }
    };
    // One thread is the writer alone; so is a machine that starts none.
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < workers && settings.threads > 1; ++worker)
        if (!start_thread(threads, work))
            break;
    // Without a single worker the writer converts each part itself.
    auto own_state = threads.empty() ? std::make_unique<run_state>() : nullptr;

    std::int64_t line_offset = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        part_result* slot = &pipeline.slots[part % pipeline.slots.size()];
        if (own_state) {
            convert_part(*own_state, input, starts[part], part + 1 < parts ? starts[part + 1] : -1, settings, *slot);
        } else {
            std::unique_lock hold(pipeline.lock);
            pipeline.next_part_done.wait(hold, [&] { return pipeline.done[part] || pipeline.out_of_memory; });
            if (!pipeline.done[part]) {
                outcome.out_of_memory = true;
                break;
            }
        }
        if (!slot->csv.empty() && !output.write(output.context, slot->csv.data(), slot->csv.size()))
            outcome.output_failed = true;
        if (settings.explain)
            write_explanations(explanations, *slot, line_offset);
        outcome.record_count += slot->rows;
        line_offset += slot->lines;
        outcome.input_failed = slot->input_failed;
        std::lock_guard hold(pipeline.lock);
        pipeline.written = part + 1;
        pipeline.stopped = outcome.output_failed || outcome.input_failed;
        if (pipeline.workers_waiting > 0)
            pipeline.slot_freed.notify_all();
        if (pipeline.stopped)
            break;
    }
    for (std::thread& thread : threads)
        thread.join();
    return outcome;
}

}  // namespace cometcsv
