// Any bytes as a received System-Exclusive message. ParseAlert and
// ParseMscMessage must never read past the message (the input is an
// exactly sized heap block, so AddressSanitizer sees every byte beyond it),
// and what they return must be what the rest of the program can use as it
// is.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "alert/AlertMessage.h"
#include "alert/MscMessage.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFF)  // the message code carries at most 16 bits of length
        return 0;
    const unsigned length = static_cast<unsigned>(size);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);

    // A show control message: its header, and a cue of digits and dots
    // taken from inside the message (FIRE's macro number in decimal).
    if (const std::optional<MscMessage> msc = ParseMscMessage(bytes.get(), length))
    {
        FUZZ_CHECK(length >= 7 && bytes[0] == 0xF0 && bytes[1] == 0x7F && bytes[3] == 0x02);
        FUZZ_CHECK(bytes[length - 1] == 0xF7);
        FUZZ_CHECK(msc->device == bytes[2] && msc->device <= 0x7F);
        FUZZ_CHECK(static_cast<unsigned>(msc->command) == bytes[5]);
        if (msc->command == MscCommand::Fire)
            FUZZ_CHECK(length == 8 && msc->cue == std::to_string(bytes[6]));
        else
            FUZZ_CHECK(msc->cue.size() <= length - 7);
        for (char c : msc->cue)
            FUZZ_CHECK((c >= '0' && c <= '9') || c == '.');
    }

    const bool signature = HasAlertSignature(bytes.get(), length);
    FUZZ_CHECK(!HasAlertSignature(nullptr, length));
    const std::optional<Alert> alert = ParseAlert(bytes.get(), length);
    if (!alert)
    {
        FUZZ_CHECK(length < AlertHeaderLength || !signature);
        return 0;
    }

    FUZZ_CHECK(length >= AlertHeaderLength && signature);
    FUZZ_CHECK(alert->identity == bytes[4]);
    FUZZ_CHECK(alert->command.length() == 1);
    // The frame looks the colour up in its nine-letter map: anything else
    // would add a tenth entry with colour index 0.
    FUZZ_CHECK(alert->colour.length() == 1);
    FUZZ_CHECK(AlertColourLetters.find(alert->colour) != wxString::npos);
    // The text is the bytes from offset 7 up to the first 00 or F7, one
    // character per byte.
    FUZZ_CHECK(alert->text.length() <= length - AlertHeaderLength);
    for (size_t i = 0; i < alert->text.length(); ++i)
    {
        const unsigned c = static_cast<unsigned>(alert->text[i].GetValue());
        FUZZ_CHECK(c == bytes[AlertHeaderLength + i]);
        FUZZ_CHECK(c != 0x00 && c != 0xF7);
    }
    const size_t end = AlertHeaderLength + alert->text.length();
    FUZZ_CHECK(end == length || bytes[end] == 0x00 || bytes[end] == 0xF7);
    return 0;
}
