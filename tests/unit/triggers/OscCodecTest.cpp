// The codec over the OSC library: packets built byte by byte as a sender
// (or an attacker) would, read into messages or refused as not OSC, and
// messages written and read back. Under the address sanitizer a read past
// a packet fails here.
#include "osc/OscCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<char>;

// Writes the text, one zero to end it, then zeros up to the next multiple of four. The padding is
// counted from the start of out, so what is already there must be whole words: "/palisar/show" has
// 13 characters and takes 16 bytes.
Bytes& operator<<(Bytes& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    // A do loop, because the ending zero is due even when the text already fills its words: eight
    // characters are followed by four zeros and take twelve bytes.
    do
        out.push_back(0);
    while (out.size() % 4 != 0);
    return out;
}

Bytes& operator<<(Bytes& out, uint32_t v)
{
    // High byte first, the order OSC sends numbers in: 0x41424344 goes out as 41 42 43 44.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
    return out;
}

Bytes Message(const std::string& path, const std::string& tags)
{
    Bytes m;
    m << path << tags;
    return m;
}

Bytes Bundle(const std::vector<Bytes>& elements)
{
    Bytes b;
    // The name takes 8 bytes and the time tag, 0 then 1, which OSC reads as "immediately", another
    // 8. The first element's size therefore stands at bytes 16 to 19, where the test below changes
    // it by index.
    b << std::string("#bundle") << uint32_t(0) << uint32_t(1);
    for (const Bytes& e : elements)
    {
        b << static_cast<uint32_t>(e.size());
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

struct Read
{
    bool ok = false;
    std::vector<OscMessage> messages;
};

Read Parse(const Bytes& packet)
{
    Read read;
    OscPacketParser parser;
    // Messages are kept as they are handed over, whatever Parse returns at the end, so a test can
    // see how many came out before a packet was refused.
    read.ok = parser.Parse(packet.data(), packet.size(),
                           [&](const OscMessage& m) { read.messages.push_back(m); });
    return read;
}

TEST(OscCodec, ReadsMessagesAndBundlesAndRefusesWhatIsNotOsc)
{
    Bytes show = Message("/palisar/show", ",is");
    show << uint32_t(5) << std::string("R");
    Bytes noTags;
    noTags << std::string("/palisar/query");
    Bytes dirtyPadding = Message("/palisar/query", ",");
    dirtyPadding[15] = 'x';  // "/palisar/query" ends at 14; 15 is its padding
    Bytes blobTooLong = Message("/a", ",bs");
    blobTooLong << uint32_t(0x7FFFFFF0) << std::string("x");
    Bytes twoBlobs = Message("/a", ",bb");
    twoBlobs << uint32_t(0xFFFFFF00) << uint32_t(4);
    const Bytes blobWithoutSize = Message("/a", ",b");
    Bytes blobFits = Message("/a", ",bi");
    // The size counts 3 bytes: 'a', 'b' and a zero. The fourth byte written is the blob's padding,
    // and a reader that steps by 3 instead of 4 would misread the 7 after it.
    blobFits << uint32_t(3) << std::string("ab") << uint32_t(7);
    Bytes unknownTag = Message("/a", ",x");
    unknownTag << uint32_t(1);
    Bytes cutString = Message("/a", ",s");
    cutString << uint32_t(0x41424344);
    Bytes hashPath = Message("#other", ",i");
    hashPath << uint32_t(1);
    Bytes odd = show;
    odd.push_back(0);

    // An element whose size, added in 32 bits, moves the reader by nothing.
    Bytes endless;
    endless << std::string("#bundle") << uint32_t(0) << uint32_t(0) << uint32_t(0xFFFFFFFC);
    endless.insert(endless.end(), show.begin(), show.end());
    Bytes elementTooLong = Bundle({show});
    // Byte 19 is the low byte of the element's size. It goes from 28, the length of show, to 32:
    // still whole words, so reaching 4 bytes past the end is all that is wrong.
    elementTooLong[19] += 4;

    Bytes deep = show;
    for (int level = 0; level < OscPacketParser::BundleDepthLimit; ++level)
        deep = Bundle({deep});
    Bytes tooDeep = Bundle({deep});

    const struct
    {
        const char* why;
        Bytes packet;
        bool ok;
        size_t messages;
    } cases[] = {
        {"a message", show, true, 1},
        {"a bundle, one nested", Bundle({show, Bundle({show})}), true, 2},
        {"an empty bundle", Bundle({}), true, 0},
        {"bundles as deep as allowed", deep, true, 1},
        {"one level deeper", tooDeep, false, 0},
        {"a bad element ends the bundle: what came before is taken", Bundle({show, noTags, show}),
         false, 1},
        {"a path starting with '#' that is no bundle is a message", hashPath, true, 1},
        {"an element size that wraps round to nothing", endless, false, 0},
        {"an element longer than the bundle", elementTooLong, false, 0},
        {"no type tags", noTags, false, 0},
        {"padding that is not zero", dirtyPadding, false, 0},
        {"a blob longer than the message", blobTooLong, false, 0},
        {"a blob whose size points far past the end, then another", twoBlobs, false, 0},
        {"a blob without its size", blobWithoutSize, false, 0},
        {"a blob that fits", blobFits, true, 1},
        {"an unknown type tag", unknownTag, false, 0},
        {"a string without its end", cutString, false, 0},
        {"not a whole number of words", odd, false, 0},
        {"nothing", Bytes(), false, 0},
        {"larger than a datagram", Bytes(65540, 0), false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        const Read read = Parse(c.packet);
        EXPECT_EQ(read.ok, c.ok);
        EXPECT_EQ(read.messages.size(), c.messages);
    }

    const Read read = Parse(blobFits);
    ASSERT_EQ(read.messages.size(), 1u);
    ASSERT_EQ(read.messages[0].arguments.size(), 2u);
    EXPECT_EQ(read.messages[0].arguments[0].type, 'b');
    EXPECT_EQ(read.messages[0].arguments[1].integer, 7) << "read after the blob";
}

TEST(OscCodec, AMessageWithMoreArgumentsThanAnyOfOursKeepsTheFirstSixtyFour)
{
    Bytes many = Message("/palisar/show", "," + std::string(1000, 'i'));
    // The arguments count up from 0, so the value 63 at index 63 shows that the first ones were
    // kept, in order. The packet is 16 + 1004 + 4000 = 5020 bytes, well inside a datagram.
    for (uint32_t i = 0; i < 1000; ++i)
        many << i;
    const Read read = Parse(many);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.messages.size(), 1u);
    ASSERT_EQ(read.messages[0].arguments.size(), 64u);
    EXPECT_EQ(read.messages[0].arguments[63].integer, 63);
}

TEST(OscCodec, WhatIsWrittenIsReadBackAsItWas)
{
    OscArgument h;
    h.type = 'h';
    // Needs more than 32 bits: its low 32 are all zero, so a codec that cut it short would read
    // back 0.
    h.integer = -(int64_t(1) << 40);
    OscArgument d;
    d.type = 'd';
    // 0.1 has no exact binary form, and its float and double values differ, so a double sent
    // through a float would not compare equal.
    d.real = 0.1;
    OscArgument symbol = OscString("sym");
    symbol.type = 'S';
    OscArgument yes;
    yes.type = 'T';
    const std::vector<OscArgument> arguments = {
        OscInt(-7), OscFloat(2.5f), OscString(""), OscString("Caf\xc3\xa9"), h, d, symbol, yes};
    const Bytes bytes = BuildOscMessage("/palisar/{FOH,Stage*}/show", arguments);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.size() % 4, 0u);
    const auto read = ParseOscMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, "/palisar/{FOH,Stage*}/show");
    ASSERT_EQ(read->arguments.size(), arguments.size());
    // Compares the fields a type does not use as well, so the reader must leave those as a newly
    // made argument has them.
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(read->arguments[i].type, arguments[i].type);
        EXPECT_EQ(read->arguments[i].integer, arguments[i].integer);
        EXPECT_EQ(read->arguments[i].real, arguments[i].real);
        EXPECT_EQ(read->arguments[i].text, arguments[i].text);
    }

    OscArgument blob;
    blob.type = 'b';
    EXPECT_TRUE(BuildOscMessage("/a", {blob}).empty()) << "a type it does not write";
    EXPECT_TRUE(BuildOscMessage("/a", {OscString(std::string(70000, 'x'))}).empty())
        << "larger than a datagram";
    EXPECT_FALSE(ParseOscMessage(Bundle({bytes}).data(), Bundle({bytes}).size()))
        << "a bundle is not one message";
}

}  // namespace
