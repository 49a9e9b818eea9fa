// Inside the byte scan room: the versions of the scans, one namespace per
// vector unit, for the module that chooses among them and for the tails
// that each vector version leaves to the portable twin.
#pragma once

#include "byte_scan.hpp"

namespace cometcsv {

namespace portable {
const char* find_line_end_or_zero(const char* from, const char* to);
std::uint64_t line_end_marks(const char* from);
void mark_line(const char* line, std::size_t size, line_marks& marks);
void mark_digits(const char* line, std::size_t size, mark_words& digits);
void mark_window(const char* from, std::size_t count, window_marks& marks);
bool holds_csv_special(std::string_view text);
const char* find_line_starting_with(const char* from, const char* end, char first, char second);
const char* find_line_starting_in(const char* from, const char* end, const byte_set& wanted);
skipped_lines skip_lines_without_digit_or(const char* from, const char* end, stop_letters letters);
skipped_lines skip_lines_without_label_word(const char* from, const char* end, const line_start_stops& stops);
bool row_reads_back_unquoted(std::string_view row);
}  // namespace portable

// Each vector unit's table; the wider units borrow the scans that gain
// nothing from them.
extern const scan_kernels sse2_kernels;
extern const scan_kernels avx2_kernels;
extern const scan_kernels avx512_kernels;

namespace avx2 {
void mark_line(const char* line, std::size_t size, line_marks& marks);
void mark_digits(const char* line, std::size_t size, mark_words& digits);
const char* find_line_starting_with(const char* from, const char* end, char first, char second);
skipped_lines skip_lines_without_digit_or(const char* from, const char* end, stop_letters letters);
skipped_lines skip_lines_without_label_word(const char* from, const char* end, const line_start_stops& stops);
bool row_reads_back_unquoted(std::string_view row);
}  // namespace avx2

namespace sse2 {
const char* find_line_end_or_zero(const char* from, const char* to);
std::uint64_t line_end_marks(const char* from);
bool holds_csv_special(std::string_view text);
bool row_reads_back_unquoted(std::string_view row);
}  // namespace sse2

}  // namespace cometcsv
