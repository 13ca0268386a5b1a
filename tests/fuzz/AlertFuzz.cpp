// Any bytes as a received System-Exclusive message. ParseAlert must never
// read past the message (the input is an exactly sized heap block, so
// AddressSanitizer sees every byte beyond it), and what it returns must be
// an alert the rest of the program can use as it is.
#include <cstdint>
#include <cstring>
#include <memory>

#include "alert/AlertMessage.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFF)  // the message code carries at most 16 bits of length
        return 0;
    const unsigned length = static_cast<unsigned>(size);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);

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
