// Any bytes given to the System-Exclusive message constructor, in an
// exactly sized heap block. It must look no further than the length it is
// given and either keep F0 .. first F7 or keep nothing and say why.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "midi/wxMidi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::unique_ptr<wxByte[]> bytes(new wxByte[size]);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);
    const int length = static_cast<int>(size);

    wxMidiSysExMessage message(bytes.get(), length, 1234);
    FUZZ_CHECK(message.GetKind() == wxMIDI_KIND_SYSEX);
    FUZZ_CHECK(message.GetTimestamp() == 1234);

    const void* f7 = size > 1 ? std::memchr(bytes.get() + 1, 0xF7, size - 1) : nullptr;
    if (size == 0 || bytes[0] != 0xF0 || f7 == nullptr)
    {
        FUZZ_CHECK(message.GetError() != wxMIDI_OK);
        FUZZ_CHECK(message.GetBytes() == nullptr && message.GetLength() == 0);
        FUZZ_CHECK(message.GetStatus() == 0);
        return 0;
    }
    const int expected = int(static_cast<const wxByte*>(f7) - bytes.get()) + 1;
    FUZZ_CHECK(message.GetError() == wxMIDI_OK);
    FUZZ_CHECK(message.GetLength() == expected);
    FUZZ_CHECK(message.GetBytes() != nullptr && message.GetBytes() != bytes.get());
    FUZZ_CHECK(std::memcmp(message.GetBytes(), bytes.get(), size_t(expected)) == 0);
    FUZZ_CHECK(message.GetStatus() == 0xF0);
    return 0;
}
