// Reads an advanced frame as it lies in a datagram (AA 81, stuffed body, AA FF) back into
// its header bytes and payload, independently of the link's own receive code, so tests can
// check what went out on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

struct AdvFrame {
    std::uint8_t A = 0, B = 0, C = 0;
    std::string Payload;
};

inline std::optional<AdvFrame> DecodeAdvFrame(const std::string& Wire)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(Wire[i]); };
    const std::size_t n = Wire.size();
    if (n < 4 || byte(0) != 0xAA || byte(1) != 0x81 || byte(n - 2) != 0xAA || byte(n - 1) != 0xFF)
        return std::nullopt;
    std::string body;
    for (std::size_t i = 2; i < n - 2; ++i) {
        if (byte(i) == 0xAA) {
            if (i + 1 >= n - 2 || byte(i + 1) != 0xAA)
                return std::nullopt;
            ++i;
        }
        body.push_back(Wire[i]);
    }
    if (body.size() < 7)
        return std::nullopt;
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(body[i]); };
    const std::size_t len = static_cast<std::size_t>(b(body.size() - 4)) * 256 + b(body.size() - 3);
    if (len + 7 != body.size())
        return std::nullopt;
    return AdvFrame{b(0), b(1), b(2), body.substr(3, len)};
}

}  // namespace testsupport
