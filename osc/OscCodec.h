#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// OSC packets to messages and messages to bytes, through the OSC library
// (oscpack): OscCodec_oscpack.cpp is the only file that includes its
// headers. The rest of the program sees messages as a path and a list of
// arguments.

// One argument of a message: its OSC type tag and, for the types this
// program reads, its value. Other types (a blob, a colour, true, an
// array's brackets...) come with their tag only.
struct OscArgument
{
    char type = 0;        // OSC type tag: 'i' 'h' 'f' 'd' 's' 'S' carry a value
    int64_t integer = 0;  // 'i', 'h'
    double real = 0;      // 'f', 'd'
    std::string text;     // 's', 'S'
};

struct OscMessage
{
    std::string path;
    std::vector<OscArgument> arguments;
};

// Reads datagrams as OSC packets: a message, or a bundle of messages and
// bundles, read in their order and whatever their time tag says. What is
// not OSC to it: a size that is not a whole number of 4-byte words, a
// string without its end, a message without its type tags, an unknown
// type tag, an argument or a bundle element that runs past its end, and a
// bundle within more than BundleDepthLimit others. Holds the copy of the
// datagram the library reads (its own, 4-byte aligned, with zeros after
// it), so one reader serves one thread.
class OscPacketParser
{
public:
    static constexpr int BundleDepthLimit = 16;

    // Hands every message of the packet to `take`, in order. False when the
    // packet, or an element of it, is not OSC: the messages before that
    // element have been handed over, none after it.
    bool Parse(const void* data, std::size_t size,
               const std::function<void(const OscMessage&)>& take);

private:
    std::vector<std::uint32_t> m_words;
    // Kept from one message to the next, so that reading a flood of them
    // allocates nothing.
    OscMessage m_message;
};

// One datagram read as a single message (a bundle is none); nothing when it
// is not OSC.
std::optional<OscMessage> ParseOscMessage(const void* data, std::size_t size);

// The datagram of one message. Arguments of the types 'i' 'h' 'f' 'd' 's'
// 'S' are written with their value, 'T' 'F' 'N' 'I' as their tag alone; a
// string ends at its first zero byte. Empty when it cannot be built (a type
// not listed, a path that is empty or longer than a datagram holds).
std::vector<char> BuildOscMessage(const std::string& path,
                                  const std::vector<OscArgument>& arguments);

// Arguments for BuildOscMessage.
OscArgument OscInt(int32_t value);
OscArgument OscFloat(float value);
OscArgument OscString(const std::string& value);
