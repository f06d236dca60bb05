#include "measdata/FileDetails.h"

std::int32_t CompareFileTime(const TFileDetails& A, const TFileDetails& B)
{
    // The sign only: a plain difference of two 64-bit times would not fit the result.
    return A.Time < B.Time ? -1 : (A.Time > B.Time ? 1 : 0);
}
