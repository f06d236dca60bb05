// The serial link's byte buffer: fixed storage obtained once when the buffer is made, bytes
// addressed by 1-based positions. Frames of up to 4080 bytes are built and received in such
// buffers every 100 ms, so nothing here allocates after construction.
#pragma once

#include <cstdint>
#include <string>

#include "platform/lcl/Object.h"

class BufType : public TObject {
public:
    explicit BufType(std::int32_t ACapacity);
    ~BufType() override;

    BufType(const BufType&) = delete;
    BufType& operator=(const BufType&) = delete;

    void Clear() { Count = 0; }
    std::uint8_t* GetPtr(std::int32_t Pos) { return Data + (Pos - 1); }
    const std::uint8_t* GetPtr(std::int32_t Pos) const { return Data + (Pos - 1); }
    std::uint8_t GetByte(std::int32_t Pos) const { return Data[Pos - 1]; }

    // The callers size every buffer for the most it will hold; these do not check capacity
    // or positions.
    void Add(const void* Src, std::int32_t Len);
    void Insert(std::int32_t Pos, const void* Src, std::int32_t Len);
    void AddStr(const std::string& S);
    void InsertStr(std::int32_t Pos, const std::string& S);
    // At most 255 bytes from Pos, as a fixed-capacity byte string.
    std::string GetStr(std::int32_t Pos, std::int32_t Len) const;

    const std::int32_t Capacity;
    std::int32_t Count = 0;
    std::uint8_t* const Data;
};
