/*
 * Holds waiting frames in a deque of owned buffers: Queue adds one or, with Replace, rewrites the
 * first entry of the same command in any letter case; TakeHead and Append move entries out and in.
 */
#include "links/serial/SendQueue.h"

#include <algorithm>
#include <cctype>

namespace {
bool SameTextIgnoringCase(const std::string& A, const std::string& B)
{
    // Sizes are compared first, so std::equal never reads past B; tolower takes each char as
    // unsigned char, as its range requires.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

void TModemSendQueue::Queue(const std::string& Cmd, const void* Data, std::int32_t Len, bool Replace, bool AtFront)
{
    if (Replace) {
        // Only the first match is rewritten, and it keeps its place; AtFront has no effect then.
        auto match = std::find_if(FEntries.begin(), FEntries.end(),
                                  [&](const TSendQueueEntry& e) { return SameTextIgnoringCase(e.Command, Cmd); });
        if (match != FEntries.end()) {
            // An entry's buffer was sized for its first data; longer new data gets a buffer of
            // its own size rather than being cut.
            if (Len > match->Data->Capacity)
                match->Data = std::make_unique<BufType>(Len);
            match->Data->Clear();
            match->Data->Add(Data, Len);
            return;
        }
    }
    TSendQueueEntry entry{Cmd, std::make_unique<BufType>(Len)};
    entry.Data->Add(Data, Len);
    if (AtFront)
        FEntries.push_front(std::move(entry));
    else
        FEntries.push_back(std::move(entry));
}

TSendQueueEntry TModemSendQueue::TakeHead()
{
    // Needs a non-empty queue; front on an empty deque is undefined.
    TSendQueueEntry head = std::move(FEntries.front());
    FEntries.pop_front();
    return head;
}

void TModemSendQueue::Append(TModemSendQueue&& Other)
{
    for (auto& entry : Other.FEntries)
        FEntries.push_back(std::move(entry));
    Other.FEntries.clear();
}
