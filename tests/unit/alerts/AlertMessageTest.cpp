// Reading alert messages from System-Exclusive bytes.
#include "alert/AlertMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Signature, identity, command and colour, then the text bytes as given.
Bytes AlertBytes(unsigned char identity, char command, unsigned char colour,
                 const std::string& text, bool withEnd = true)
{
    // Seven bytes come before the text: the signature at 0 to 3, identity at 4, command at 5 and
    // colour at 6. With the end byte a message is therefore eight bytes longer than its text.
    Bytes bytes = {0xF0, 0x7D, 0x50, 0x4C, identity, static_cast<unsigned char>(command), colour};
    // The loop goes by the string's length, so a 0x00 inside the text is copied like any other
    // byte.
    for (char c : text)
        bytes.push_back(static_cast<unsigned char>(c));
    // Without the end byte the message stops right after its text, as one that was cut short
    // would.
    if (withEnd)
        bytes.push_back(0xF7);
    return bytes;
}

// One message and what it should parse to. When isAlert is false the fields after it are not
// looked at.
struct ParseCase
{
    const char* why;
    Bytes bytes;
    unsigned length;  // 0: the whole of `bytes`
    bool isAlert;
    unsigned identity;
    const char* command;
    const char* colour;
    const char* textUtf8;
};

// The text with 0x00 in it is built with an explicit length, since a plain literal would stop at
// that byte. The literal around F7 is split in two because C++ would otherwise read the C and D
// after it as further hex digits. In the case with length 9, seven bytes go to the header, which
// leaves two for the text: "AB" out of "ABCDEF".
const ParseCase parseCases[] = {
    {"the example message: show alert 1 in red with Hello",
     {0xF0, 0x7D, 0x50, 0x4C, 0x01, 0x53, 0x52, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0xF7},
     0,
     true,
     1,
     "S",
     "R",
     "Hello"},
    {"8 bytes: an empty text ended by F7",
     {0xF0, 0x7D, 0x50, 0x4C, 0x05, 0x53, 0x47, 0xF7},
     0,
     true,
     5,
     "S",
     "G",
     ""},
    {"7 bytes: the shortest alert, no F7 and no text",
     {0xF0, 0x7D, 0x50, 0x4C, 0x05, 0x53, 0x47},
     0,
     true,
     5,
     "S",
     "G",
     ""},
    {"6 bytes is too short even with a good signature",
     {0xF0, 0x7D, 0x50, 0x4C, 0x05, 0x53},
     0,
     false,
     0,
     "",
     "",
     ""},
    {"the length, not the buffer, limits the message: 6 of 8 bytes",
     {0xF0, 0x7D, 0x50, 0x4C, 0x05, 0x53, 0x47, 0xF7},
     6,
     false,
     0,
     "",
     "",
     ""},
    {"last letter of the signature wrong",
     {0xF0, 0x7D, 0x50, 0x4B, 0x01, 0x53, 0x52, 0xF7},
     0,
     false,
     0,
     "",
     "",
     ""},
    {"another manufacturer id",
     {0xF0, 0x7E, 0x50, 0x4C, 0x01, 0x53, 0x52, 0xF7},
     0,
     false,
     0,
     "",
     "",
     ""},
    {"a status other than F0 with the rest of the signature",
     {0xF1, 0x7D, 0x50, 0x4C, 0x01, 0x53, 0x52, 0xF7},
     0,
     false,
     0,
     "",
     "",
     ""},
    {"the bytes of a note-on padded to alert length",
     {0x90, 0x3C, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00},
     0,
     false,
     0,
     "",
     "",
     ""},
    {"lower-case command and colour letters are upper-cased", AlertBytes(2, 's', 'r', "x"), 0, true,
     2, "S", "R", "x"},
    {"lower-case f stays a timed show", AlertBytes(2, 'f', 'k', ""), 0, true, 2, "F", "K", ""},
    {"an unknown command letter is still an alert", AlertBytes(2, 'Q', 'B', "valid text"), 0, true,
     2, "Q", "B", "valid text"},
    {"colour X is replaced by E", AlertBytes(3, 'S', 'X', "a"), 0, true, 3, "S", "E", "a"},
    {"colour byte 0x00 is replaced by E", AlertBytes(3, 'S', 0x00, "a"), 0, true, 3, "S", "E", "a"},
    {"a non-letter colour is replaced by E", AlertBytes(3, 'S', '7', "a"), 0, true, 3, "S", "E",
     "a"},
    {"lower-case e stays E", AlertBytes(3, 'S', 'e', "a"), 0, true, 3, "S", "E", "a"},
    {"identity 0 is an identity", AlertBytes(0, 'S', 'P', ""), 0, true, 0, "S", "P", ""},
    {"identity 0xFF reads unsigned", AlertBytes(0xFF, 'S', 'W', ""), 0, true, 255, "S", "W", ""},
    {"0x00 in the text ends it; the bytes after are ignored",
     AlertBytes(1, 'S', 'Y', std::string("AB\0CD", 5)), 0, true, 1, "S", "Y", "AB"},
    {"F7 in the text ends it; the bytes after are ignored",
     AlertBytes(1, 'S', 'Y',
                "AB\xF7"
                "CD"),
     0, true, 1, "S", "Y", "AB"},
    {"a message cut short without F7 ends its text at the length",
     AlertBytes(1, 'S', 'O', "AB", false), 0, true, 1, "S", "O", "AB"},
    {"stale bytes in the buffer past the length are not text",
     AlertBytes(1, 'S', 'O', "ABCDEF", false), 9, true, 1, "S", "O", "AB"},
    {"printf directives in the text are kept as they are", AlertBytes(1, 'S', 'R', "%s%n%x"), 0,
     true, 1, "S", "R", "%s%n%x"},
};

TEST(AlertMessage, ParsesEachCaseOfTheTable)
{
    for (const ParseCase& c : parseCases)
    {
        SCOPED_TRACE(c.why);
        // The parser is told this length, not the vector's size, so a case can hand over a buffer
        // that is longer than its message.
        const unsigned length = c.length ? c.length : static_cast<unsigned>(c.bytes.size());
        const std::optional<Alert> alert = ParseAlert(c.bytes.data(), length);
        // Stops the whole test at the first wrong verdict; the checks below need an alert to look
        // into.
        ASSERT_EQ(c.isAlert, alert.has_value());
        if (!alert)
            continue;
        EXPECT_EQ(c.identity, alert->identity);
        EXPECT_EQ(wxString(c.command), alert->command);
        EXPECT_EQ(wxString(c.colour), alert->colour);
        EXPECT_EQ(wxString::FromUTF8(c.textUtf8), alert->text);
    }
}

// Latin-1 over the whole byte range: 0xE9 is U+00E9, not a sign-extended
// negative char and not a UTF-8 lead byte.
TEST(AlertMessage, EveryTextByteBecomesTheCharacterWithItsCode)
{
    std::string text;
    // The loop leaves out 0x00 and 0xF7, the two bytes that end a text, which makes 254
    // characters. The counter is an int because an unsigned char would wrap from 0xFF to 0 and the
    // loop would never end.
    for (int byte = 0x01; byte <= 0xFF; ++byte)
        if (byte != 0xF7)
            text += static_cast<char>(byte);
    const Bytes bytes = AlertBytes(1, 'S', 'R', text);

    const std::optional<Alert> alert = ParseAlert(bytes.data(), bytes.size());

    ASSERT_TRUE(alert);
    // The lengths have to agree before the loop may index both strings.
    ASSERT_EQ(text.size(), alert->text.length());
    // Going through unsigned char matters where plain char is signed: 0xE9 would otherwise be
    // compared as a negative number.
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(text[i]),
                  static_cast<unsigned>(alert->text[i].GetValue()))
            << "at " << i;
}

TEST(AlertMessage, FiveHundredByteAlertCarries492TextCharacters)
{
    // 492 characters, seven bytes before them and the end byte add up to 500.
    const Bytes bytes = AlertBytes(9, 'S', 'B', std::string(492, 'x'));
    // Makes sure that the message really has the size the test is named after before it is parsed.
    ASSERT_EQ(500u, bytes.size());

    const std::optional<Alert> alert = ParseAlert(bytes.data(), bytes.size());

    ASSERT_TRUE(alert);
    EXPECT_EQ(wxString(492, 'x'), alert->text);
}

TEST(AlertMessage, SignatureNeedsFourBytesAndNoMore)
{
    // Exactly four bytes with nothing behind them, so a check that needed more than the signature
    // would fail here.
    const unsigned char signature[] = {0xF0, 0x7D, 0x50, 0x4C};
    EXPECT_TRUE(HasAlertSignature(signature, 4));
    EXPECT_FALSE(HasAlertSignature(signature, 3));
    // A null pointer has to be refused whatever length comes with it; a SysEx code can arrive
    // without its buffer.
    EXPECT_FALSE(HasAlertSignature(nullptr, 500));
    EXPECT_FALSE(ParseAlert(nullptr, 500));
}

}  // namespace
