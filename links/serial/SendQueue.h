// Frames handed to the serial link while an exchange is under way wait here, head first, each
// with its own copy of the data. Replace lets a repeated request (the parameter poll) update
// the waiting entry instead of piling up; AtFront lets urgent commands overtake.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "links/serial/BufType.h"

struct TSendQueueEntry {
    std::string Command;
    std::unique_ptr<BufType> Data;
};

class TModemSendQueue {
public:
    void Queue(const std::string& Cmd, const void* Data, std::int32_t Len, bool Replace, bool AtFront);

    bool Empty() const { return FEntries.empty(); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FEntries.size()); }
    const TSendQueueEntry& Head() const { return FEntries.front(); }
    const TSendQueueEntry& At(std::int32_t Index) const { return FEntries[static_cast<std::size_t>(Index)]; }
    // Moves every entry of Other, in its order, behind the entries here.
    void Append(TModemSendQueue&& Other);
    // Removes the head entry and hands it over.
    TSendQueueEntry TakeHead();
    void Clear() { FEntries.clear(); }

private:
    std::deque<TSendQueueEntry> FEntries;
};
