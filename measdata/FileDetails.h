// One test folder of the measuring-data folder as the housekeeping lists it, and the order in
// which the list is sorted: oldest first by the folder's own modification time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/lcl/Object.h"

class TFileDetails : public TObject {
public:
    TFileDetails(std::string AName, std::int64_t ASize, std::int64_t ATime)
        : Name(std::move(AName)), Size(ASize), Time(ATime)
    {
    }

    // The folder's name as listed, without any path.
    std::string Name;
    // Bytes of every file in the folder and in all folders below it.
    std::int64_t Size = 0;
    // The folder's own last-modification time, seconds since 1970-01-01 00:00 UTC.
    std::int64_t Time = 0;
};

// Owns its entries: freeing the list frees them.
using TFileDetailsList = std::vector<std::unique_ptr<TFileDetails>>;

// Below 0 when A is older, 0 for the same time, above 0 when A is newer; no second key.
std::int32_t CompareFileTime(const TFileDetails& A, const TFileDetails& B);
