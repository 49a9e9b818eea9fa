// Every allocation of the test program passes through a counter: a test
// may count them, fail one of them, and see the most bytes held at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cometcsv::testing {

// From now on, allocations are counted, and the one numbered fail_at
// (from 1; 0: none) throws std::bad_alloc, as a full memory would.
void start_counting_allocations(std::int64_t fail_at = 0);

struct allocation_count {
    std::int64_t allocations = 0;
    std::size_t most_bytes_held = 0;  // above what was held when counting started
};

allocation_count stop_counting_allocations();

}  // namespace cometcsv::testing
