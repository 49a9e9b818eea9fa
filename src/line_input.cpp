#include "line_input.hpp"

#include <cstring>

namespace cometcsv {
namespace {

// The line's kept text: its first max_line_length bytes, up to a zero byte,
// without trailing bytes 0x00-0x1F. Bytes 0x80-0xFF are ordinary text.
std::string_view finish_line(const char* bytes, std::size_t size)
{
    if (size > max_line_length)
        size = max_line_length;
    if (const void* zero = std::memchr(bytes, '\0', size))
        size = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
    while (size > 0 && static_cast<unsigned char>(bytes[size - 1]) < 0x20)
        --size;
    return {bytes, size};
}

// Reads more bytes behind the ones kept at the front of the block.
void refill(line_reader& reader)
{
    std::size_t kept = reader.end - reader.position;
    std::memmove(reader.block.data(), reader.block.data() + reader.position, kept);
    reader.position = 0;
    reader.end = kept;
    long got = reader.source.read(reader.source.context, reader.block.data() + kept,
                                  reader.block.size() - kept);
    if (got < 0)
        reader.failed = true;
    else if (got == 0)
        reader.at_end = true;
    else
        reader.end += static_cast<std::size_t>(got);
}

// Drops the rest of an overlong line, through its line feed, so that none of
// it is read as further lines.
void skip_rest_of_line(line_reader& reader)
{
    for (;;) {
        const char* start = reader.block.data() + reader.position;
        if (const void* feed = std::memchr(start, '\n', reader.end - reader.position)) {
            reader.position += static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1;
            return;
        }
        reader.position = reader.end;
        if (reader.at_end || reader.failed)
            return;
        refill(reader);
    }
}

}  // namespace

bool read_line(line_reader& reader, std::string_view& line)
{
    for (;;) {
        const char* start = reader.block.data() + reader.position;
        std::size_t available = reader.end - reader.position;
        if (const void* feed = std::memchr(start, '\n', available)) {
            std::size_t size = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
            reader.position += size + 1;
            line = finish_line(start, size);
            return true;
        }
        if (available >= max_line_length) {
            std::memcpy(reader.line_buffer.data(), start, max_line_length);
            reader.position += max_line_length;
            skip_rest_of_line(reader);
            line = finish_line(reader.line_buffer.data(), max_line_length);
            return !reader.failed;
        }
        if (reader.failed)
            return false;
        if (reader.at_end) {
            if (available == 0)
                return false;
            reader.position = reader.end;
            line = finish_line(start, available);
            return true;
        }
        refill(reader);
    }
}

std::size_t squeeze_columns(std::string_view line, std::size_t first, std::size_t last,
                            std::span<char> out)
{
    std::size_t stored = 0;
    for (std::size_t column = first; column <= last && column < line.size(); ++column) {
        if (stored == out.size())
            break;
        if (!is_white_space(line[column]))
            out[stored++] = line[column];
    }
    return stored;
}

std::string_view copy_trimmed_columns(std::string_view line, std::size_t first, std::size_t last)
{
    if (first >= line.size() || first > last)
        return {};
    std::string_view range = line.substr(first, last - first + 1);
    std::size_t end = range.size();
    while (end > 0 && is_white_space(range[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && is_white_space(range[begin]))
        ++begin;
    return range.substr(begin, end - begin);
}

std::size_t skip_white_space(std::string_view line, std::size_t position)
{
    while (position < line.size() && is_white_space(line[position]))
        ++position;
    return position;
}

std::size_t skip_token_bytes(std::string_view line, std::size_t position)
{
    while (position < line.size() && !is_white_space(line[position]))
        ++position;
    return position;
}

std::optional<std::string_view> scan_token(std::string_view line, std::size_t position)
{
    std::size_t begin = skip_white_space(line, position);
    if (begin >= line.size())
        return std::nullopt;
    return line.substr(begin, skip_token_bytes(line, begin) - begin);
}

token_pair scan_two_tokens(std::string_view line, std::size_t position)
{
    token_pair pair;
    pair.first = scan_token(line, position);
    if (pair.first) {
        std::size_t after = static_cast<std::size_t>(pair.first->data() - line.data()) +
                            pair.first->size();
        pair.second = scan_token(line, after);
    }
    return pair;
}

std::optional<std::size_t> find_equals(std::string_view line, std::size_t position)
{
    if (position >= line.size())
        return std::nullopt;
    std::size_t found = line.find('=', position);
    if (found == std::string_view::npos)
        return std::nullopt;
    return found;
}

}  // namespace cometcsv
