// Feeds arbitrary bytes through both readings in process and aborts when
// an output invariant breaks.
#include "conversion_invariants.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (cometcsv::reading chosen : {cometcsv::reading::by_position, cometcsv::reading::by_labels})
        if (const char* invariant = cometcsv::fuzzing::broken_invariant(input, chosen)) {
            std::fprintf(stderr, "broken invariant: %s\n", invariant);
            std::abort();
        }
    return 0;
}
