// One parser of outside input as a libFuzzer target, chosen at build time by ZELM_FUZZ_PARSER. Run it
// with the corpus as seeds, e.g. build/fuzz/.../fuzz_VersionInfo -max_total_time=600 new-finds/ Corpus/

#include "OutsideInputParsers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto feed = []
    {
        for (const auto& parser : HostileInputs::GetOutsideInputParsers())
            if (std::strcmp(parser.name, ZELM_FUZZ_PARSER) == 0)
                return parser.feed;
        std::abort();
    }();
    feed({reinterpret_cast<const char*>(data), size});
    return 0;
}
