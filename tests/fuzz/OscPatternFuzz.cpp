// Any bytes as an OSC address pattern and an address: reading the pattern
// and matching it must stay within both (the sanitizers see every byte
// read), end in bounded time (libFuzzer's -timeout), say the same every
// way it is asked, and agree with liblo's lo_pattern_match wherever liblo
// follows OSC (LibloPatternDomain.h).
//
// Input: two bytes giving the pattern's length (little-endian, taken
// modulo what is left), the pattern, then the address.
#include "FuzzCheck.h"
#include "LibloPatternDomain.h"
#include "osc/OscPattern.h"

#ifdef PALISAR_HAVE_LIBLO
#include <lo/lo.h>
#endif

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t rest = size - 2;
    const size_t length = (size_t(data[0]) | size_t(data[1]) << 8) % (rest + 1);
    // Copies of exactly their length, so that a read past either end is
    // one the address sanitizer reports.
    const std::string patternBytes(reinterpret_cast<const char*>(data) + 2, length);
    const std::string addressBytes(reinterpret_cast<const char*>(data) + 2 + length, rest - length);
    const std::string_view pattern(patternBytes), address(addressBytes);

    const OscPattern compiled(pattern);
    const bool matches = compiled.Matches(address);
    FUZZ_CHECK(!matches || compiled.Valid());
    FUZZ_CHECK(matches == OscPatternMatches(pattern, address));
    FUZZ_CHECK(compiled.Matches(address) == matches);  // nothing kept from the last call
    // Without a wildcard a pattern is its own bytes and nothing else.
    if (pattern.size() <= OscPattern::Limit &&
        pattern.find_first_of("*?[]{}") == std::string_view::npos &&
        pattern.find("//") == std::string_view::npos)
        FUZZ_CHECK(matches == (pattern == address));

#ifdef PALISAR_HAVE_LIBLO
    if (testsupport::LibloDefinesMatch(pattern, address))
        FUZZ_CHECK(matches == (lo_pattern_match(addressBytes.c_str(), patternBytes.c_str()) != 0));
#endif
    return 0;
}
