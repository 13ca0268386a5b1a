#include "alert/AlertMessage.h"

const wxString AlertColourLetters = "BGYORPEWK";
const wxString AlertFallbackColour = "E";

namespace
{

const unsigned char AlertSignature[] = {0xF0, 0x7D, 0x50, 0x4C};

// A byte becomes the character with the same code: ISO 8859-1, which for
// the 7-bit bytes a MIDI sender may put into System-Exclusive data is ASCII.
wxString Latin1Char(unsigned char byte)
{
    return wxString(wxUniChar(static_cast<unsigned>(byte)));
}

}  // namespace

bool HasAlertSignature(const unsigned char* bytes, unsigned length)
{
    if (bytes == nullptr || length < sizeof AlertSignature)
        return false;
    for (unsigned i = 0; i < sizeof AlertSignature; ++i)
        if (bytes[i] != AlertSignature[i])
            return false;
    return true;
}

std::optional<Alert> ParseAlert(const unsigned char* bytes, unsigned length)
{
    if (length < AlertHeaderLength || !HasAlertSignature(bytes, length))
        return std::nullopt;

    Alert alert;
    alert.command = Latin1Char(bytes[5]).Upper();
    alert.identity = bytes[4];
    alert.colour = Latin1Char(bytes[6]).Upper();
    if (alert.colour.empty() || AlertColourLetters.find(alert.colour) == wxString::npos)
        alert.colour = AlertFallbackColour;

    // The text ends at 0x00, at F7 or at the last byte of the message; a
    // message cut short by the device layer has no F7 and ends at its length.
    for (unsigned i = AlertHeaderLength; i < length; ++i)
    {
        const unsigned char byte = bytes[i];
        if (byte == 0x00 || byte == 0xF7)
            break;
        alert.text += wxUniChar(static_cast<unsigned>(byte));
    }
    return alert;
}
