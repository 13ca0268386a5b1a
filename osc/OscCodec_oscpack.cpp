// The OSC library's side of the codec: oscpack takes packets apart
// (osc::ReceivedPacket and what it holds) and builds them
// (osc::OutboundPacketStream).
//
// oscpack checks a packet's framing as it reads it, but not all of it, and
// these gaps are closed here rather than trusted to it:
//  - a blob's size is not held against the message's end (the library
//    builds the exception and never throws it), so that everything after
//    a blob that claims more than the message holds is read from wherever
//    it points: a message with a blob has its framing walked here first,
//    by the library's own rules and within its end, and is not handed to
//    the library unless it all fits;
//  - a message without type tags is taken as one without arguments, where
//    OSC has every message carry them (and the program always refused
//    one): the address must end in zero padding, then come the type tags;
//  - a bundle element's size is added to the position in 32 bits, so that
//    a size of 0xFFFFFFFC moves it by nothing and the bundle is read for
//    ever: a bundle's elements are walked here first, each within what is
//    left of it;
//  - a bundle is any packet that starts with '#': here only "#bundle" is
//    one, and bundles nest BundleDepthLimit deep at most, since each level
//    is a call of its own.
// The library reads a copy of the datagram, 4-byte aligned, with zeros
// after it.
#include "osc/OscCodec.h"

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <cstring>

namespace
{

// Zeros after the copy: more than any read past a message's end.
constexpr std::size_t kSlack = 16;
// A datagram's largest payload, and so the largest packet.
constexpr std::size_t kLargest = 65536;
// More arguments than any message of ours has: the rest of a longer one
// are not read (its count alone refuses it everywhere).
constexpr std::size_t kArgumentsKept = 64;

std::size_t RoundUp4(std::size_t n)
{
    return (n + 3) & ~std::size_t(3);
}

bool IsBundle(const char* contents, std::size_t size)
{
    return size >= 8 && std::memcmp(contents, "#bundle", 8) == 0;
}

// The address and its padding, all zeros, then the type tags.
bool HasTypeTags(const char* contents, std::size_t size)
{
    const std::size_t length = strnlen(contents, size);
    const std::size_t tags = RoundUp4(length + 1);
    if (tags >= size)
        return false;
    for (std::size_t i = length; i < tags; ++i)
        if (contents[i] != '\0')
            return false;
    return contents[tags] == ',';
}

std::uint32_t BigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// Where the library takes a string starting at `at` to end (the 4-byte
// word whose last byte is zero, or the next word for an empty one), or 0
// when it does not end before `size`.
std::size_t StringEnd(const char* contents, std::size_t at, std::size_t size)
{
    if (at >= size)
        return 0;
    if (contents[at] == '\0')
        return at + 4;
    std::size_t last = at + 3;
    while (last < size - 1 && contents[last] != '\0')
        last += 4;
    return contents[last] == '\0' ? last + 1 : 0;
}

// Whether every argument of a message with type tags at `tags` lies
// within it, as the library will step through them.
bool ArgumentsFit(const char* contents, std::size_t tags, std::size_t size)
{
    std::size_t at = StringEnd(contents, tags, size);
    if (at == 0)
        return false;
    for (std::size_t tag = tags + 1; tag < size && contents[tag] != '\0'; ++tag)
    {
        std::size_t length = 0;
        switch (contents[tag])
        {
            case osc::TRUE_TYPE_TAG:
            case osc::FALSE_TYPE_TAG:
            case osc::NIL_TYPE_TAG:
            case osc::INFINITUM_TYPE_TAG:
            case osc::ARRAY_BEGIN_TYPE_TAG:
            case osc::ARRAY_END_TYPE_TAG: continue;
            case osc::INT32_TYPE_TAG:
            case osc::FLOAT_TYPE_TAG:
            case osc::CHAR_TYPE_TAG:
            case osc::RGBA_COLOR_TYPE_TAG:
            case osc::MIDI_MESSAGE_TYPE_TAG: length = 4; break;
            case osc::INT64_TYPE_TAG:
            case osc::TIME_TAG_TYPE_TAG:
            case osc::DOUBLE_TYPE_TAG: length = 8; break;
            case osc::STRING_TYPE_TAG:
            case osc::SYMBOL_TYPE_TAG:
                at = StringEnd(contents, at, size);
                if (at == 0)
                    return false;
                continue;
            case osc::BLOB_TYPE_TAG:
                if (size - at < 4)
                    return false;
                length = 4 + RoundUp4(BigEndian32(contents + at));
                break;
            default: return false;
        }
        if (at > size || size - at < length)
            return false;
        at += length;
    }
    return true;
}

bool ReadMessage(const char* contents, std::size_t size, OscMessage& message)
{
    if (!HasTypeTags(contents, size))
        return false;
    const std::size_t tags = RoundUp4(strnlen(contents, size) + 1);
    const char* blob = static_cast<const char*>(
        std::memchr(contents + tags, osc::BLOB_TYPE_TAG, strnlen(contents + tags, size - tags)));
    if (blob && !ArgumentsFit(contents, tags, size))
        return false;
    const osc::ReceivedMessage received(osc::ReceivedPacket(contents, size));
    message.path.assign(received.AddressPattern());
    message.arguments.clear();
    for (auto argument = received.ArgumentsBegin(); argument != received.ArgumentsEnd(); ++argument)
    {
        if (message.arguments.size() >= kArgumentsKept)
            break;
        const char type = argument->TypeTag();
        OscArgument& out = message.arguments.emplace_back();
        out.type = type;
        switch (type)
        {
            case osc::INT32_TYPE_TAG: out.integer = argument->AsInt32Unchecked(); break;
            case osc::INT64_TYPE_TAG: out.integer = argument->AsInt64Unchecked(); break;
            case osc::FLOAT_TYPE_TAG: out.real = argument->AsFloatUnchecked(); break;
            case osc::DOUBLE_TYPE_TAG: out.real = argument->AsDoubleUnchecked(); break;
            case osc::STRING_TYPE_TAG:
            case osc::SYMBOL_TYPE_TAG:
            {
                // Ends within the message: the library found its zero.
                const char* text = argument->AsStringUnchecked();
                const std::size_t offset = static_cast<std::size_t>(text - contents);
                out.text.assign(text, strnlen(text, size - offset));
                break;
            }
            default: break;
        }
    }
    return true;
}

// Whether a bundle's elements, each a size and that many bytes, fill it
// exactly, as the library will step through them.
bool ElementsFit(const char* contents, std::size_t size)
{
    if (size < 16 || size % 4 != 0)
        return false;
    std::size_t at = 16;
    while (at < size)
    {
        if (size - at < 4)
            return false;
        const std::uint32_t length = BigEndian32(contents + at);
        if (length % 4 != 0 || length > size - at - 4)
            return false;
        at += 4 + length;
    }
    return true;
}

bool ReadBundle(const char* contents, std::size_t size, int depth, OscMessage& message,
                const std::function<void(const OscMessage&)>& take)
{
    if (!ElementsFit(contents, size))
        return false;
    const osc::ReceivedBundle bundle(osc::ReceivedPacket(contents, size));
    for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element)
    {
        const char* contents = element->Contents();
        const auto size = static_cast<std::size_t>(element->Size());
        if (IsBundle(contents, size))
        {
            if (depth >= OscPacketParser::BundleDepthLimit ||
                !ReadBundle(contents, size, depth + 1, message, take))
                return false;
            continue;
        }
        if (!ReadMessage(contents, size, message))
            return false;
        take(message);
    }
    return true;
}

}  // namespace

bool OscPacketParser::Parse(const void* data, std::size_t size,
                            const std::function<void(const OscMessage&)>& take)
{
    if (size == 0 || size > kLargest)
        return false;
    const std::size_t words = (size + kSlack + 3) / 4;
    if (m_words.size() < words)
        m_words.resize(words);
    char* copy = reinterpret_cast<char*>(m_words.data());
    std::memcpy(copy, data, size);
    std::memset(copy + size, 0, words * 4 - size);
    OscMessage& message = m_message;
    try
    {
        if (IsBundle(copy, size))
            return ReadBundle(copy, size, 1, message, take);
        if (!ReadMessage(copy, size, message))
            return false;
    }
    catch (const osc::Exception&)
    {
        return false;
    }
    take(message);
    return true;
}

std::optional<OscMessage> ParseOscMessage(const void* data, std::size_t size)
{
    std::optional<OscMessage> message;
    OscPacketParser parser;
    if (size >= 8 && IsBundle(static_cast<const char*>(data), size))
        return message;
    if (!parser.Parse(data, size, [&](const OscMessage& read) { message = read; }))
        message.reset();
    return message;
}

std::vector<char> BuildOscMessage(const std::string& path,
                                  const std::vector<OscArgument>& arguments)
{
    // Room for the address, every argument and the type tags twice (the
    // library keeps them at the end of the buffer until the message ends).
    std::size_t capacity = RoundUp4(path.size() + 1) + 2 * RoundUp4(arguments.size() + 3) + 16;
    for (const OscArgument& argument : arguments)
        capacity +=
            argument.type == 's' || argument.type == 'S' ? RoundUp4(argument.text.size() + 1) : 8;
    if (capacity > 2 * kLargest)
        return {};
    std::vector<std::uint32_t> words(capacity / 4 + 1);
    try
    {
        osc::OutboundPacketStream stream(reinterpret_cast<char*>(words.data()), words.size() * 4);
        stream << osc::BeginMessage(path.c_str());
        for (const OscArgument& argument : arguments)
            switch (argument.type)
            {
                case 'i': stream << static_cast<osc::int32>(argument.integer); break;
                case 'h': stream << static_cast<osc::int64>(argument.integer); break;
                case 'f': stream << static_cast<float>(argument.real); break;
                case 'd': stream << argument.real; break;
                case 's': stream << argument.text.c_str(); break;
                case 'S': stream << osc::Symbol(argument.text.c_str()); break;
                case 'T': stream << true; break;
                case 'F': stream << false; break;
                case 'N': stream << osc::OscNil; break;
                case 'I': stream << osc::Infinitum; break;
                default: return {};
            }
        stream << osc::EndMessage;
        if (stream.Size() > kLargest)
            return {};
        const char* bytes = stream.Data();
        return std::vector<char>(bytes, bytes + stream.Size());
    }
    catch (const osc::Exception&)
    {
        return {};
    }
}

OscArgument OscInt(int32_t value)
{
    OscArgument argument;
    argument.type = 'i';
    argument.integer = value;
    return argument;
}

OscArgument OscFloat(float value)
{
    OscArgument argument;
    argument.type = 'f';
    argument.real = value;
    return argument;
}

OscArgument OscString(const std::string& value)
{
    OscArgument argument;
    argument.type = 's';
    argument.text = value;
    return argument;
}
