#include "line_input.hpp"


#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cometcsv {
namespace {


// The kept text of a line known to hold no zero byte in its first
// longest bytes: those bytes, without a character the cut would split,
// and without trailing bytes 0x00-0x1F. Bytes 0x80-0xFF are ordinary
// text. At most 3 bytes after the cut are looked at.
std::string_view trim_line(const char* bytes, std::size_t size, std::size_t longest = max_line_length)
{
    if (size > longest)
        size = whole_character_cut({bytes, std::min(size, longest + utf8_lookahead)}, longest);
    while (size > 0 && static_cast<unsigned char>(bytes[size - 1]) < 0x20)
        --size;
    return {bytes, size};
}

}  // namespace

std::string_view delivered_text(const char* bytes, std::size_t size, std::size_t longest)
{
    if (const void* zero = std::memchr(bytes, '\0', std::min(size, longest)))
        size = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
    return trim_line(bytes, size, longest);
}

namespace {

// Reads more bytes behind the ones kept at the front of the block.
void refill(line_reader& reader)
{
    std::size_t kept = reader.end - reader.position;
    std::memmove(reader.block.data(), reader.block.data() + reader.position, kept);
    reader.position = 0;
    reader.end = kept;
    reader.marked_from = no_marks;
    reader.window_from = no_marks;
    // The slack at the end stays unread into: pieces of a line are copied past their end.
    long got = reader.source.read(reader.source.context, reader.block.data() + kept,
                                  reader.block.size() - line_slack - kept);
    if (got < 0)
        reader.failed = true;
    else if (got == 0)
        reader.at_end = true;
    else
        reader.end += static_cast<std::size_t>(got);
}

// Looks for a time label standing as a word with a number after it ("T
// 2031", "T = 2031", "Perihelion 2031") in the bytes of a line handed to it
// piece by piece: where the pieces part changes nothing.
struct time_label_scan {
    bool after_white = false;
    std::string_view word;  // the label word being matched, if any
    std::size_t matched = 0;
    bool word_ended = false;   // the word is matched and white space or "=" followed
    bool seen_equals = false;
    std::size_t word_at = 0;
    bool found = false;
    std::size_t found_at = 0;
};

void scan_for_time_label(time_label_scan& scan, const char* from, const char* to, std::size_t offset)
{
    for (const char* at = from; at < to && !scan.found; ++at) {
        char byte = *at;
        std::size_t position = offset + static_cast<std::size_t>(at - from);
        if (scan.word_ended) {
            if (is_digit(byte)) {
                scan.found = true;
                scan.found_at = scan.word_at;
                return;
            }
            if (is_white_space(byte) || (byte == '=' && !scan.seen_equals)) {
                scan.seen_equals |= byte == '=';
                scan.after_white = is_white_space(byte);
                continue;
            }
            scan.word_ended = false;
            scan.word = {};
        } else if (!scan.word.empty()) {
            if (scan.matched == scan.word.size()) {
                if (is_white_space(byte) || byte == '=') {
                    scan.word_ended = true;
                    scan.seen_equals = byte == '=';
                    scan.after_white = is_white_space(byte);
                    continue;
                }
                scan.word = {};
            } else if (byte == scan.word[scan.matched]) {
                ++scan.matched;
                scan.after_white = false;
                continue;
            } else {
                scan.word = {};
            }
        }
        if (scan.after_white)
            for (std::string_view label : time_label_words)
                if (byte == label[0]) {
                    scan.word = label;
                    scan.matched = 1;
                    scan.word_at = position;
                }
        scan.after_white = is_white_space(byte);
    }
}

// Notes a line of size bytes at start, all read, that is cut.
void note_cut_line(line_reader& reader, const char* start, std::size_t size)
{
    time_label_scan scan;
    scan.after_white = is_white_space(start[max_line_length - 1]);
    scan_for_time_label(scan, start + max_line_length, start + size, max_line_length);
    reader.last_cut = {reader.line_number + 1, size, scan.found, scan.found_at};  // counted once delivered
}

// Room in the long-line buffer for size bytes and the slack after them,
// what it holds kept. It grows by doubling, so that lines of a few
// thousand bytes take a few thousand.
void make_long_line_room(line_reader& reader, std::size_t size)
{
    std::size_t wanted = size + line_slack;
    if (wanted <= reader.long_line_capacity)
        return;
    std::size_t capacity = std::max<std::size_t>(reader.long_line_capacity, 16 * 1024);
    while (capacity < wanted)
        capacity *= 2;
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (reader.long_line)
        std::memcpy(grown.get(), reader.long_line.get(), reader.long_line_capacity);
    reader.long_line = std::move(grown);
    reader.long_line_capacity = capacity;
}

// Reads a line that runs past the bytes in the block whole into the
// long-line buffer, up to the longest a line is read, and skips the rest.
bool read_long_line(line_reader& reader, std::string_view& line)
{
    const std::size_t keep = reader.longest_line + utf8_lookahead;
    std::size_t length = 0, kept = 0;
    for (;;) {
        const char* start = reader.block.data() + reader.position;
        std::size_t available = reader.end - reader.position;
        const char* feed = static_cast<const char*>(std::memchr(start, '\n', available));
        std::size_t piece = feed ? static_cast<std::size_t>(feed - start) : available;
        if (std::size_t copied = std::min(piece, keep - kept)) {
            make_long_line_room(reader, kept + copied);
            std::memcpy(reader.long_line.get() + kept, start, copied);
            kept += copied;
        }
        length += piece;
        reader.position += piece + (feed != nullptr);
        if (feed || reader.at_end || reader.failed)
            break;
        refill(reader);
    }
    // The scans read past a line's end, as in the block.
    make_long_line_room(reader, kept);
    std::memset(reader.long_line.get() + kept, 0, line_slack);
    line = delivered_text(reader.long_line.get(), kept, reader.longest_line);
    if (length > reader.longest_line && reader.watches_cut_lines)
        reader.last_cut = {reader.line_number + 1, length, false, 0, reader.longest_line};  // counted once delivered
    return !reader.failed;
}

// Drops the rest of an overlong line, through its line feed, so that none of
// it is read as further lines. A watching reader notes how long the line
// was and where a time label stood past the cut.
void skip_rest_of_line(line_reader& reader)
{
    std::size_t length = max_line_length;
    time_label_scan scan;
    scan.after_white = is_white_space(reader.block[reader.position - 1]);
    for (;;) {
        const char* start = reader.block.data() + reader.position;
        const char* end = reader.block.data() + reader.end;
        const char* feed = static_cast<const char*>(std::memchr(start, '\n', reader.end - reader.position));
        const char* stop = feed ? feed : end;
        if (reader.watches_cut_lines)
            scan_for_time_label(scan, start, stop, length);
        length += static_cast<std::size_t>(stop - start);
        if (feed) {
            reader.position += static_cast<std::size_t>(feed - start) + 1;
            break;
        }
        reader.position = reader.end;
        if (reader.at_end || reader.failed)
            break;
        refill(reader);
    }
    if (reader.watches_cut_lines)
        reader.last_cut = {reader.line_number + 1, length, scan.found, scan.found_at};  // counted once delivered
}

bool read_next_line(line_reader& reader, std::string_view& line)
{
    for (;;) {
        const char* start = reader.block.data() + reader.position;
        std::size_t available = reader.end - reader.position;
        const char* end = start + available;
        const char* stop = find_line_end_or_zero(start, end);
        const char* feed = stop && *stop == '\0'
                               ? static_cast<const char*>(std::memchr(stop, '\n', static_cast<std::size_t>(end - stop)))
                               : stop;
        if (feed) {
            std::size_t size = static_cast<std::size_t>(feed - start);
            reader.position += size + 1;
            line = feed == stop ? trim_line(start, size, reader.longest_line)
                                : delivered_text(start, size, reader.longest_line);
            if (size > reader.longest_line && reader.watches_cut_lines)
                note_cut_line(reader, start, size);
            return true;
        }
        if (available > max_line_length && reader.longest_line > max_line_length)
            return read_long_line(reader, line);
        // A line cut at its limit needs the bytes after the cut, to keep
        // whole characters.
        if (available >= max_line_length + utf8_lookahead) {
            std::string_view kept = delivered_text(start, available);
            // The first byte goes even when nothing is kept: it tells whether
            // the line held a form feed, as it does for a line in the block.
            std::memcpy(reader.line_buffer.data(), start, std::max<std::size_t>(kept.size(), 1));
            reader.position += max_line_length;
            skip_rest_of_line(reader);
            line = {reader.line_buffer.data(), kept.size()};
            return !reader.failed;
        }
        if (reader.failed)
            return false;
        if (reader.at_end) {
            if (available == 0)
                return false;
            reader.position = reader.end;
            line = delivered_text(start, available, reader.longest_line);
            return true;
        }
        refill(reader);
    }
}

}  // namespace

bool read_line_slowly(line_reader& reader, std::string_view& line)
{
    bool delivered = read_next_line(reader, line);
    reader.line_number += delivered;
    return delivered;
}

bool window_detail::read_marked_line_slowly(line_reader& reader, marked_line& line)
{
    std::string_view text;
    if (!read_line(reader, text))
        return false;
    // Marks are made for lines the reader cuts; a longer one is read as a
    // whole, without them.
    if (is_long_line(text)) {
        line = marked_line{};
        line.text = text;
    } else {
        line = mark(text);
    }
    return true;
}

bool window_detail::read_marked_line_near_end(line_reader& reader, marked_line& line)
{
    if (reader.end - reader.position >= 64) {
        window_marks word;
        mark_window(reader.block.data() + reader.position, 1, word);
        if (take_marked(reader, word.ends[0], word.equals[0], word.text[0], word.quoted[0], line))
            return true;
    }
    return read_marked_line_slowly(reader, line);
}

namespace {

// Moves the reader to found, the start of a line after start, or when there
// is none to the start of the last line in the block: it may go on in the
// next one.
void skip_to(line_reader& reader, const char* start, const char* found)
{
    const char* end = reader.block.data() + reader.end;
    if (!found) {
        // Stop at the last line start: that line may go on in the next block.
        const void* last_feed = memrchr(start, '\n', static_cast<std::size_t>(end - start));
        if (!last_feed)
            return;
        found = static_cast<const char*>(last_feed) + 1;
    }
    reader.position = static_cast<std::size_t>(found - reader.block.data());
}

}  // namespace

void skip_lines_unless_first_byte(line_reader& reader, char first, char second)
{
    const char* start = reader.block.data() + reader.position;
    const char* end = reader.block.data() + reader.end;
    if (start == end || *start == first || *start == second)
        return;
    skip_to(reader, start, find_line_starting_with(start + 1, end, first, second));
}

void skip_lines_unless_first_byte_in(line_reader& reader, const byte_set& wanted)
{
    const char* start = reader.block.data() + reader.position;
    const char* end = reader.block.data() + reader.end;
    if (start == end || wanted.has(*start))
        return;
    skip_to(reader, start, find_line_starting_in(start + 1, end, wanted));
}

namespace {

// Moves the reader past the lines a scan skipped from its position,
// counting them as read.
skipped_run pass_skipped_lines(line_reader& reader, skipped_lines skipped)
{
    if (skipped.count == 0)
        return {};
    const char* start = reader.block.data() + reader.position;
    // Whether the first line's text, as it would be delivered, is blank.
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(skipped.next - start)));
    skipped_run run{skipped.count, trimmed(delivered_text(start, static_cast<std::size_t>(feed - start))).empty()};
    reader.position += static_cast<std::size_t>(skipped.next - start);
    reader.line_number += static_cast<std::int64_t>(skipped.count);
    return run;
}

// The lines skipped from start up to the first of them that begins with a
// pair of starts: only the lines with a lead are looked at. The search
// for them runs on to the block's end, where most find one soon, rather
// than stop at the last skipped line a byte at a time.
skipped_lines before_line_with_a_pair(const char* start, const char* end, skipped_lines skipped,
                                      const byte_pairs& starts)
{
    const char* line = start;
    while (line && line < skipped.next && !begins_with_a_pair(line, starts))
        line = find_line_starting_in(line + 1, end, starts.leads);
    if (!line || line >= skipped.next)
        return skipped;
    return {line, static_cast<std::size_t>(std::count(start, line, '\n'))};
}

// Whether the text from line to end begins, after white space, with one of prefixes.
bool begins_with_one_of(const char* line, const char* end, std::span<const std::string_view> prefixes)
{
    std::string_view text(line, static_cast<std::size_t>(end - line));
    text.remove_prefix(skip_white_space(text, 0));
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) { return has_prefix(text, prefix); });
}

}  // namespace

skipped_run skip_lines_without_digit_or(line_reader& reader, stop_letters letters, const line_watch& watch)
{
    static_assert(line_slack >= 18, "a line passed is looked at where it begins");
    static_assert(longest_line_passed == max_line_length, "a line the reader cuts, or reads whole, is delivered");
    const char* start = reader.block.data() + reader.position;
    const char* end = reader.block.data() + reader.end;
    skipped_lines skipped = skip_lines_without_digit_or(start, end, letters);
    if (watch.starts && skipped.count > 0) {
        if (begins_with_a_pair(start, *watch.starts))
            skipped = {start, 0};
        else if (skipped.count > 1 && !begins_with_one_of(skipped.next, end, watch.moot_before))
            skipped = before_line_with_a_pair(start, end, skipped, *watch.starts);
    }
    return pass_skipped_lines(reader, skipped);
}

skipped_run skip_lines_without_label_word(line_reader& reader, const line_start_stops& stops)
{
    static_assert(line_slack >= longest_line_without_label + 1, "the scan looks at 128 bytes from a line start");
    const char* start = reader.block.data() + reader.position;
    return pass_skipped_lines(reader, skip_lines_without_label_word(start, reader.block.data() + reader.end, stops));
}

std::size_t squeeze_columns(std::string_view line, std::size_t first, std::size_t last,
                            std::span<char> out)
{
    std::size_t stored = 0;
    std::size_t end = last < line.size() ? last + 1 : line.size();
    for (std::size_t column = first; column < end && stored < out.size(); ++column) {
        out[stored] = line[column];
        stored += !is_white_space(line[column]);
    }
    return stored;
}

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }


}  // namespace

std::size_t whole_character_cut(std::string_view text, std::size_t cut)
{
    if (cut >= text.size() || !is_continuation(text[cut]))
        return cut;
    for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
        char byte = text[cut - back];
        if (is_continuation(byte))
            continue;
        std::size_t length = utf8_announced_length(byte);
        if (length <= back)
            return cut;
        for (std::size_t after = cut; after < cut + (length - back); ++after)
            if (after >= text.size() || !is_continuation(text[after]))
                return cut;
        return cut - back;
    }
    return cut;
}

std::string_view trimmed_columns(std::string_view line, std::size_t first, std::size_t last)
{
    if (first >= line.size() || first > last)
        return {};
    std::size_t cut = std::max(first, whole_character_cut(line, std::min(line.size(), last + 1)));
    std::size_t end = cut;
    while (end > first && is_white_space(line[end - 1]))
        --end;
    std::size_t begin = first;
    while (begin < end && is_white_space(line[begin]))
        ++begin;
    return std::string_view(line.data() + begin, end - begin);
}

}  // namespace cometcsv
