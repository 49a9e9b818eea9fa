// The window marks 64 bytes at a time, for processors with AVX-512BW: each
// mark of a word is one compare into a mask register, with none of the
// halves to join that narrower vectors need. Built for AVX-512BW alone, and
// chosen only where the processor has it; the other scans are the narrower
// ones, which measured as fast or faster here.
#include "byte_scan_versions.hpp"

#include "byte_scan_vector.hpp"
#include "vocabulary.hpp"

#include <immintrin.h>

namespace cometcsv {
namespace {

struct avx512_operations {
    using vector = __m512i;
    static constexpr unsigned width = 64;
    static vector load(const char* at) { return _mm512_loadu_si512(at); }
    static __mmask64 equal(vector bytes, char byte) { return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(byte)); }
    static __mmask64 either(__mmask64 one, __mmask64 other) { return one | other; }
    static __mmask64 csv_special(vector bytes)
    {
        return equal(bytes, ',') | equal(bytes, '"') | equal(bytes, '\r') | equal(bytes, '\n');
    }
    // A byte is in the run when its distance above the run's first, wrapped, is below the run's length.
    static __mmask64 white(vector bytes)
    {
        return equal(bytes, ' ') |
               _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(white_space_run_first)),
                                      _mm512_set1_epi8(white_space_run_last - white_space_run_first + 1));
    }
    static std::uint64_t bits(__mmask64 mask) { return mask; }
};

using scans = vector_scans<avx512_operations>;

}  // namespace

const scan_kernels avx512_kernels = {
    "avx512bw",
    sse2::find_line_end_or_zero,
    sse2::line_end_marks,
    avx2::mark_line,
    avx2::mark_digits,
    scans::mark_window,
    sse2::holds_csv_special,
    avx2::find_line_starting_with,
    scans::find_line_starting_in,
    avx2::skip_lines_without_digit_or,
    avx2::skip_lines_without_label_word,
    avx2::row_reads_back_unquoted,
};

}  // namespace cometcsv
