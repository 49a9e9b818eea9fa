#include "parallel_conversion.hpp"

#include "byte_scan.hpp"
#include "conversion.hpp"
#include "label_reader.hpp"
#include "line_input.hpp"
#include "output.hpp"
#include "vocabulary.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace cometcsv {
namespace {

// Where a part may begin: a line that starts with a heading of the default
// reading at its first byte. At such a line both readings start afresh but
// for the name. The label reading also starts afresh at its own headings
// that hold no pair, which may be indented, as designation lines are; and
// it never begins a part at a long line, which it reads as a run of
// pairs: the part before, which reads through its next part's first line,
// would give that line's rows too. A window is read with a whole line
// after its last place, for those.
constexpr std::size_t window_lookahead = std::max(longest_heading_prefix, max_line_length + 1);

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

// The line at line as the reader delivers it, when it ends in the bytes
// read and is never cut; else none.
std::optional<std::string_view> delivered_line(const char* line, const char* filled)
{
    std::size_t room = std::min(static_cast<std::size_t>(filled - line), max_line_length + 1);
    const char* newline = static_cast<const char*>(std::memchr(line, '\n', room));
    if (!newline)
        return std::nullopt;
    return delivered_text(line, static_cast<std::size_t>(newline - line));
}

bool is_label_cut(const char* line, const char* filled)
{
    const char* start = line;
    while (start < filled && *start != '\n' && is_white_space(*start))
        ++start;
    if (start == filled || !label_heading_first_byte[static_cast<unsigned char>(*start)])
        return false;
    std::optional<std::string_view> text = delivered_line(line, filled);
    return text && starts_label_reading_afresh(*text);
}

// The first line in [first, end) where a part may begin; first is preceded
// by the byte before it.
const char* find_cut(const char* first, const char* end, const char* filled, reading chosen)
{
    if (chosen == reading::by_labels) {
        for (const char* line = first; line < end; ++line) {
            if (line[-1] == '\n' && delivered_line(line, filled) &&
                (is_heading({line, static_cast<std::size_t>(filled - line)}) || is_label_cut(line, filled)))
                return line;
            line = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
            if (!line)
                return nullptr;
        }
        return nullptr;
    }
    for (const char* line = find_line_starting_with(first, end, comet_heading_first, periodic_heading_first); line;
         line = find_line_starting_with(line + 1, end, comet_heading_first, periodic_heading_first))
        if (is_heading({line, static_cast<std::size_t>(filled - line)}))
            return line;
    return nullptr;
}

// The first offset in [from, to), from > 0, where a part may begin, or -1
// when there is none or the bytes cannot be read: the part before then
// simply goes on, and its own reads meet any failure.
std::int64_t find_part_start(const positional_source& input, std::int64_t from, std::int64_t to, reading chosen)
{
    // A cut is usually near, so the first read is small; later ones grow.
    constexpr std::size_t first_window = 4 * 1024;
    constexpr std::size_t largest_window = 64 * 1024;
    // Each window holds the byte before its first place and the lookahead
    // after its last; each thread keeps one for all the spans it searches.
    thread_local auto buffer = std::make_unique_for_overwrite<char[]>(1 + largest_window + window_lookahead);
    std::size_t window_size = first_window;
    for (std::int64_t at = from; at < to; at += static_cast<std::int64_t>(window_size)) {
        if (at > from)
            window_size = std::min(2 * window_size, largest_window);
        std::size_t wanted = std::min<std::size_t>(window_size, static_cast<std::size_t>(to - at));
        long got = read_fully(input, buffer.get(), 1 + wanted + window_lookahead, at - 1);
        if (got <= 1)
            return -1;
        const char* first = buffer.get() + 1;
        const char* filled = buffer.get() + got;
        const char* end = std::min(first + std::min<std::int64_t>(to - at, window_size), filled);
        if (const char* line = find_cut(first, end, filled, chosen))
            return at + (line - first);
    }
    return -1;
}

// A machine that has no thread to spare still converts, on fewer threads;
// one without the memory for a thread fails as any allocation does.
template <typename Work>
bool start_thread(std::vector<std::thread>& threads, Work& work, std::atomic<bool>& out_of_memory)
{
    try {
        threads.emplace_back(work);
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
        return false;
    }
}

// Runs work(index) for every index below count on up to threads threads.
// An allocation that fails on any of them ends the work, and is thrown
// here once every thread has ended.
template <typename Work>
void run_on_threads(std::size_t threads, std::size_t count, Work work)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> out_of_memory{false};
    auto take = [&] {
        try {
            for (std::size_t index; !out_of_memory && (index = next++) < count;)
                work(index);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    };
    std::vector<std::thread> helpers;
    std::size_t wanted = std::min(threads, count);
    helpers.reserve(wanted > 0 ? wanted - 1 : 0);
    for (std::size_t helper = 1; helper < wanted; ++helper)
        if (!start_thread(helpers, take, out_of_memory))
            break;
    take();
    for (std::thread& helper : helpers)
        helper.join();
    if (out_of_memory)
        throw std::bad_alloc();
}

// The search for a cut reads at most this much of each span, a quarter
// of the usual one: a text with few headings is cut less often, rather
// than read twice.
constexpr std::int64_t longest_search = 64 * 1024;

// The first place a part may begin near the start of each span of
// part_size bytes from first_span up to end_span that has one, in order.
std::vector<std::int64_t> cuts_in_spans(const positional_source& input, const parallel_settings& settings,
                                        std::size_t first_span, std::size_t end_span)
{
    std::int64_t span = static_cast<std::int64_t>(settings.part_size);
    std::vector<std::int64_t> found(end_span - first_span, -1);
    run_on_threads(settings.threads, found.size(), [&](std::size_t index) {
        std::int64_t from = static_cast<std::int64_t>(first_span + index) * span;
        if (from > 0)
            found[index] = find_part_start(input, from, std::min({input.size, from + span, from + longest_search}),
                                           settings.chosen);
    });
    std::erase(found, -1);
    return found;
}

struct kept_lost_block {
    lost_block lost;
    // lost.name, lost.label and lost.value_text point into the run state, which moves on.
    std::string name;
    std::string label;
    std::string value_text;
};

// A part's bytes run through the heading line that begins the next part:
// that line ends the part's last block exactly as it does on one thread,
// and a failure to read it fails this part as it would fail one thread. A
// part that finds the file ending before its own end fails too, so that
// rows are only ever those of a prefix of the input; the last part reads
// on to wherever the file ends, as one thread does.
struct part_source {
    const positional_source* input;
    std::int64_t position;
    std::int64_t next_heading;  // where the next part begins, or -1 for the last part
    std::int64_t end;           // known once the heading line's end has been read
};

long read_part(void* context, char* buffer, std::size_t capacity)
{
    auto& part = *static_cast<part_source*>(context);
    bool last = part.next_heading < 0;
    std::int64_t wanted = static_cast<std::int64_t>(capacity);
    if (part.end >= 0)
        wanted = std::min(wanted, part.end - part.position);
    if (wanted <= 0)
        return 0;
    long got = part.input->read_at(part.input->context, buffer, static_cast<std::size_t>(wanted), part.position);
    // The file may end inside the heading line, as it may end any line.
    if (got == 0 && !last && part.position <= part.next_heading)
        return -1;
    if (got > 0 && !last && part.end < 0) {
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

// Text a waiting part holds, in blocks from the pool the parts share.
struct held_text {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t last_size = 0;  // the bytes in the last block
};

// What a part holds while the parts before it are still converting.
struct part_slot {
    held_text csv;
    held_text explanations;  // told already, with the whole input's line numbers
    std::vector<kept_lost_block> lost_blocks;  // that may be of the next part's heading line
    bool finished = false;  // converted, waiting its turn
    std::int64_t rows = 0;
    std::int64_t without_equinox = 0;
    std::int64_t lines = 0;
    bool input_failed = false;
};

// The part at the head of the output writes straight through as it
// converts; the others hold their bytes until the bound of what they hold
// together, then wait their turn. Parts are converted ahead of the head by
// at most slots.size(): many, so that a part that runs slow holds up the
// others less, while the bound is on bytes, not on parts.
struct part_pipeline {
    const byte_sink* output;
    explanation_output* explanations;  // written by the head part alone
    const parallel_settings* settings;
    std::vector<part_slot> slots;
    // The blocks the waiting parts hold together, reused once written so
    // that memory stays within the bound.
    std::mutex pool_lock;
    // A quarter of the bound, so that a small bound still holds some rows.
    std::size_t block_size = output_block_size;
    std::vector<std::unique_ptr<char[]>> spare_blocks;
    std::size_t held_blocks = 0;
    std::size_t most_held_blocks = 0;
    // The parts of the round being converted begin at starts; all but the
    // file's last end where the next begins.
    std::vector<std::int64_t> starts;
    bool round_ends_file = false;
    std::size_t parts = 0;
    std::size_t head = 0;  // parts of the round before it are written
    // With explanations: the lines before each part, counted before it is
    // converted so that it tells of its lost blocks at once.
    std::vector<std::int64_t> line_offsets;
    run_outcome outcome;
    bool stopped = false;
    std::mutex lock;
    std::condition_variable turn;  // the head moved, or the run stopped
};

// The lines before each part are counted when explanations or rows tell
// on which line of the file they stand.
bool counts_lines(const parallel_settings& settings) { return settings.explain || tells_where(settings.format); }

std::int64_t offset_of(const part_pipeline& pipeline, std::size_t part)
{
    return pipeline.line_offsets.empty() ? 0 : pipeline.line_offsets[part];
}

// The line feeds in [from, to), or -1 when the bytes cannot all be read.
std::int64_t count_line_feeds(const positional_source& input, std::int64_t from, std::int64_t to)
{
    constexpr std::size_t window = 64 * 1024;
    thread_local auto buffer = std::make_unique_for_overwrite<char[]>(window);
    std::int64_t feeds = 0;
    for (std::int64_t at = from; at < to;) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(window, to - at));
        long got = read_fully(input, buffer.get(), wanted, at);
        if (got != static_cast<long>(wanted))
            return -1;
        feeds += std::count(buffer.get(), buffer.get() + got, '\n');
        at += got;
    }
    return feeds;
}

// The lines before each part, for all but the last part's end.
std::vector<std::int64_t> count_lines_before(const positional_source& input, const std::vector<std::int64_t>& starts,
                                             std::size_t threads)
{
    std::vector<std::int64_t> feeds(starts.size(), 0);
    run_on_threads(threads, starts.size() - 1,
                   [&](std::size_t part) { feeds[part] = count_line_feeds(input, starts[part], starts[part + 1]); });
    std::vector<std::int64_t> offsets(starts.size(), 0);
    for (std::size_t part = 1; part < starts.size(); ++part)
        // A part that could not be counted fails when it finds other lines than counted.
        offsets[part] = feeds[part - 1] < 0 || offsets[part - 1] < 0 ? -1 : offsets[part - 1] + feeds[part - 1];
    return offsets;
}

void stop_run(part_pipeline& pipeline)
{
    std::lock_guard hold(pipeline.lock);
    pipeline.stopped = true;
    pipeline.turn.notify_all();
}

// What a part's conversion writes through.
struct part_writer {
    part_pipeline* pipeline;
    std::size_t part;
    part_slot* slot;
    const line_reader* input;
    bool last_part;
    std::int64_t line_offset = 0;  // the lines before the part
    bool at_head = false;  // a part at the head stays there until it ends
    bool past_the_bound = false;  // by the explanations it holds: it waits its turn
    std::string explanation{};  // the one being held
};

bool write_rows_out(part_writer& writer, const char* bytes, std::size_t size)
{
    part_pipeline& pipeline = *writer.pipeline;
    if (pipeline.output->write(pipeline.output->context, bytes, size))
        return true;
    pipeline.outcome.output_failed = true;
    stop_run(pipeline);
    return false;
}

// The lost block as the whole input numbers its lines.
lost_block shifted(lost_block lost, std::int64_t line_offset)
{
    lost.line_number += line_offset;
    if (lost.ended_at > 0)
        lost.ended_at += line_offset;
    return lost;
}

// A block from the pool; none when one more would pass the bound, unless
// the text is held whatever the bound, as explanations told already are.
std::unique_ptr<char[]> take_block(part_writer& writer, bool whatever_the_bound)
{
    part_pipeline& pipeline = *writer.pipeline;
    std::lock_guard hold(pipeline.pool_lock);
    bool past_the_bound = (pipeline.held_blocks + 1) * pipeline.block_size > pipeline.settings->hold_limit;
    if (past_the_bound && !whatever_the_bound)
        return nullptr;
    std::unique_ptr<char[]> block;
    if (pipeline.spare_blocks.empty()) {
        block = std::make_unique_for_overwrite<char[]>(pipeline.block_size);
    } else {
        block = std::move(pipeline.spare_blocks.back());
        pipeline.spare_blocks.pop_back();
    }
    writer.past_the_bound = writer.past_the_bound || past_the_bound;
    pipeline.most_held_blocks = std::max(pipeline.most_held_blocks, ++pipeline.held_blocks);
    return block;
}

// Holds what fits of bytes; returns how many it held.
std::size_t hold_text(part_writer& writer, held_text& text, std::string_view bytes, bool whatever_the_bound)
{
    std::size_t block_size = writer.pipeline->block_size;
    std::size_t held = 0;
    while (held < bytes.size()) {
        if (text.blocks.empty() || text.last_size == block_size) {
            std::unique_ptr<char[]> block = take_block(writer, whatever_the_bound);
            if (!block)
                break;
            text.blocks.push_back(std::move(block));
            text.last_size = 0;
        }
        std::size_t count = std::min(bytes.size() - held, block_size - text.last_size);
        std::memcpy(text.blocks.back().get() + text.last_size, bytes.data() + held, count);
        text.last_size += count;
        held += count;
    }
    return held;
}

// Writes the text held, up to a failure, and gives its blocks back.
template <typename Write>
bool write_held_text(part_writer& writer, held_text& text, Write write)
{
    part_pipeline& pipeline = *writer.pipeline;
    bool written = true;
    for (std::size_t index = 0; written && index < text.blocks.size(); ++index)
        written = write(std::string_view{text.blocks[index].get(),
                                         index + 1 < text.blocks.size() ? pipeline.block_size : text.last_size});
    std::lock_guard hold(pipeline.pool_lock);
    pipeline.held_blocks -= text.blocks.size();
    for (std::unique_ptr<char[]>& block : text.blocks)
        pipeline.spare_blocks.push_back(std::move(block));
    text.blocks.clear();
    return written;
}

// The explanation goes out at the head, else into what the part holds.
void tell(part_writer& writer, const lost_block& lost)
{
    lost_block told = shifted(lost, writer.line_offset);
    if (writer.at_head) {
        add_explanation(*writer.pipeline->explanations, told);
        return;
    }
    writer.explanation.clear();
    const explanation_output& explanations = *writer.pipeline->explanations;
    explanations.word(writer.explanation, told, explanations.source);
    hold_text(writer, writer.slot->explanations, writer.explanation, true);
}

// Tells of the kept lost blocks that surely lie in the part, in order: all
// once the part has ended, else those before the line last read, which may
// be the next part's heading line.
void tell_kept(part_writer& writer, bool ended)
{
    std::vector<kept_lost_block>& kept = writer.slot->lost_blocks;
    std::size_t told = 0;
    for (; told < kept.size(); ++told) {
        lost_block lost = kept[told].lost;
        if (!ended && !writer.last_part && lost.line_number >= lines_read(*writer.input))
            break;
        lost.name = kept[told].name;
        lost.label = kept[told].label;
        lost.value_text = kept[told].value_text;
        tell(writer, lost);
    }
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(told));
}

// Writes what the part held, now that it is at the head.
bool write_held(part_writer& writer, bool ended)
{
    part_slot& slot = *writer.slot;
    bool written = write_held_text(writer, slot.csv, [&](std::string_view rows) {
        return write_rows_out(writer, rows.data(), rows.size());
    });
    write_held_text(writer, slot.explanations, [&](std::string_view lines) {
        add_explanation_text(*writer.pipeline->explanations, lines);
        return true;
    });
    tell_kept(writer, ended);
    return written;
}

// Waits until the part is at the head, and writes what it held; false when
// the run stopped first.
bool wait_for_turn(part_writer& writer)
{
    part_pipeline& pipeline = *writer.pipeline;
    {
        std::unique_lock hold(pipeline.lock);
        pipeline.turn.wait(hold, [&] { return pipeline.stopped || pipeline.head == writer.part; });
        if (pipeline.stopped)
            return false;
    }
    writer.at_head = true;
    return write_held(writer, false);
}

bool write_part_rows(void* context, const char* bytes, std::size_t size)
{
    auto& writer = *static_cast<part_writer*>(context);
    if (!writer.at_head) {
        std::size_t held = hold_text(writer, writer.slot->csv, {bytes, size}, false);
        if (held == size)
            return true;
        bytes += held;
        size -= held;
        if (!wait_for_turn(writer))
            return false;
    }
    return write_rows_out(writer, bytes, size);
}

void keep_lost_block(void* context, const lost_block& lost)
{
    auto& writer = *static_cast<part_writer*>(context);
    tell_kept(writer, false);
    bool surely_in_part = writer.last_part || lost.line_number < lines_read(*writer.input);
    if (writer.slot->lost_blocks.empty() && surely_in_part)
        tell(writer, lost);
    else
        writer.slot->lost_blocks.push_back(
            {lost, std::string(lost.name), std::string(lost.label), std::string(lost.value_text)});
    if (!writer.at_head && writer.past_the_bound)
        wait_for_turn(writer);
}

// The head part has been written: count it, and move the head on, writing
// every part after it that finished meanwhile.
void pass_the_head(part_pipeline& pipeline, part_slot* slot)
{
    for (;;) {
        pipeline.outcome.record_count += slot->rows;
        pipeline.outcome.without_equinox += slot->without_equinox;
        if (slot->input_failed)
            pipeline.outcome.input_failed = true;
        std::unique_lock hold(pipeline.lock);
        // After a failure the head stays where it is, so that no later part writes.
        pipeline.stopped = pipeline.stopped || pipeline.outcome.input_failed || pipeline.outcome.output_failed;
        pipeline.turn.notify_all();
        if (pipeline.stopped)
            return;
        ++pipeline.head;
        slot->finished = false;
        if (pipeline.head == pipeline.parts)
            return;
        slot = &pipeline.slots[pipeline.head % pipeline.slots.size()];
        if (!slot->finished)
            return;  // its own worker takes the head
        hold.unlock();
        part_writer writer{&pipeline, pipeline.head, slot, nullptr, true, offset_of(pipeline, pipeline.head), true};
        write_held(writer, true);
    }
}

void convert_part(run_state& state, part_pipeline& pipeline, const positional_source& input, std::size_t part)
{
    const parallel_settings& settings = *pipeline.settings;
    const std::vector<std::int64_t>& starts = pipeline.starts;
    std::int64_t next_heading = part + 1 < starts.size() ? starts[part + 1] : -1;
    part_source source{&input, starts[part], next_heading, -1};
    part_slot& slot = pipeline.slots[part % pipeline.slots.size()];
    slot.lost_blocks.clear();
    part_writer writer{&pipeline, part, &slot, &state.input, next_heading < 0, offset_of(pipeline, part)};
    {
        std::lock_guard hold(pipeline.lock);
        writer.at_head = !pipeline.stopped && pipeline.head == part;
    }
    start_run(state, {settings.chosen, settings.format, settings.given_equinox, settings.source}, {read_part, &source},
              {write_part_rows, &writer}, settings.explain ? lost_block_sink{keep_lost_block, &writer} : lost_block_sink{});
    state.output.line_offset = writer.line_offset;
    convert_input(state);
    slot.rows = state.output.record_count;
    slot.without_equinox = state.output.without_equinox;
    // The next part counts its heading line itself, and tells of it.
    slot.lines = state.input.line_number - (next_heading >= 0 && state.input.line_number > 0);
    std::erase_if(slot.lost_blocks, [&](const kept_lost_block& kept) { return kept.lost.line_number > slot.lines; });
    // Lines other than were counted: the file changed under the run.
    bool counted_otherwise = counts_lines(settings) && next_heading >= 0 &&
                             slot.lines != pipeline.line_offsets[part + 1] - pipeline.line_offsets[part];
    slot.input_failed = state.input.failed || counted_otherwise;
    {
        std::lock_guard hold(pipeline.lock);
        if (pipeline.stopped)
            return;
        if (pipeline.head != part) {
            slot.finished = true;
            return;
        }
    }
    writer.at_head = true;
    write_held(writer, true);
    pass_the_head(pipeline, &slot);
}

// Converts the parts of the round on threads, each written in its turn.
void convert_round(part_pipeline& pipeline, const positional_source& input)
{
    const parallel_settings& settings = *pipeline.settings;
    pipeline.head = 0;
    pipeline.parts = pipeline.round_ends_file ? pipeline.starts.size() : pipeline.starts.size() - 1;
    for (part_slot& slot : pipeline.slots)
        slot.finished = false;
    std::atomic<std::size_t> next_part{0};
    auto convert_parts = [&] {
        auto state = std::make_unique_for_overwrite<run_state>();
        for (std::size_t part; (part = next_part++) < pipeline.parts;) {
            {
                std::unique_lock hold(pipeline.lock);
                pipeline.turn.wait(hold, [&] {
                    return pipeline.stopped || part < pipeline.head + pipeline.slots.size();
                });
                if (pipeline.stopped)
                    return;
            }
            convert_part(*state, pipeline, input, part);
        }
    };
    // A worker that cannot grow a part's buffers stops the run at once:
    // the parts waiting for their turn would wait for it for ever.
    std::size_t workers = std::max<std::size_t>(1, std::min(settings.threads, pipeline.parts));
    run_on_threads(workers, workers, [&](std::size_t) {
        try {
            convert_parts();
        } catch (const std::bad_alloc&) {
            stop_run(pipeline);
            throw;
        }
    });
}

// The lines before each of the round's starts, from lines_before.
void count_round_lines(part_pipeline& pipeline, const positional_source& input, std::int64_t lines_before)
{
    pipeline.line_offsets = count_lines_before(input, pipeline.starts, pipeline.settings->threads);
    for (std::int64_t& offset : pipeline.line_offsets)
        offset = offset < 0 || lines_before < 0 ? -1 : offset + lines_before;
}

// The file goes in rounds of at most round_spans spans, so that what is
// kept of its cuts does not grow with its size. A round converts the
// parts that begin in it up to its last cut; the part from there waits
// for the next round that finds a cut, or for the file's end.
void convert_rounds(part_pipeline& pipeline, const positional_source& input)
{
    const parallel_settings& settings = *pipeline.settings;
    std::int64_t span = static_cast<std::int64_t>(settings.part_size);
    std::size_t spans = static_cast<std::size_t>((input.size + span - 1) / span);
    std::int64_t waiting_part = 0;
    std::int64_t lines_before = 0;
    for (std::size_t first_span = 0; first_span < std::max<std::size_t>(spans, 1) && !pipeline.stopped;
         first_span += settings.round_spans) {
        std::size_t end_span = std::min(spans, first_span + settings.round_spans);
        std::vector<std::int64_t> cuts = cuts_in_spans(input, settings, first_span, end_span);
        pipeline.round_ends_file = end_span >= spans;
        if (cuts.empty() && !pipeline.round_ends_file)
            continue;
        pipeline.starts.assign(1, waiting_part);
        pipeline.starts.insert(pipeline.starts.end(), cuts.begin(), cuts.end());
        if (counts_lines(settings))
            count_round_lines(pipeline, input, lines_before);
        convert_round(pipeline, input);
        waiting_part = pipeline.starts.back();
        if (counts_lines(settings))
            lines_before = pipeline.line_offsets.back();
    }
}

}  // namespace

run_outcome convert_in_parallel(const positional_source& input, const byte_sink& output,
                                explanation_output& explanations, const parallel_settings& settings)
{
    part_pipeline pipeline;
    pipeline.output = &output;
    pipeline.explanations = &explanations;
    explanations.rows_failed = &pipeline.outcome.output_failed;
    pipeline.settings = &settings;
    pipeline.block_size = std::clamp<std::size_t>(settings.hold_limit / 4, 1, output_block_size);
    try {
        pipeline.slots.resize(4 * std::max<std::size_t>(1, settings.threads));
        convert_rounds(pipeline, input);
    } catch (const std::bad_alloc&) {
        pipeline.outcome.out_of_memory = true;
    }
    pipeline.outcome.most_bytes_held = pipeline.most_held_blocks * pipeline.block_size;
    flush_explanations(explanations);
    explanations.rows_failed = nullptr;
    pipeline.outcome.explanations_failed = explanations.failed;
    return pipeline.outcome;
}

}  // namespace cometcsv
