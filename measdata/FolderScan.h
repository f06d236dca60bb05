// Sizing of the measuring-data folder: the total of the entries that match a mask, with each
// matching folder sized with everything below it, and megabyte figures as the window shows them.
// Symbolic links to folders are not descended into, so a scan always ends and stays inside
// the folder it was given; and it holds a few descriptors however deep the folders go.
#pragma once

#include <cstdint>
#include <string>

#include "measdata/FileDetails.h"

// Pattern is a folder path ending in "/" followed by a name mask, e.g. "test/*Test*". Each
// matching folder (but "." and "..") that is directly in the pattern's folder is added to List
// when one is given. A folder that does not exist or cannot be read gives 0.
std::int64_t ScanFolderTree(TFileDetailsList* List, const std::string& Pattern);

// Bytes in megabytes of 1,000,000, rounded to the nearest whole number, exact halves to the
// even neighbour.
std::int64_t BytesToMB(std::int64_t Bytes);
std::string MBText(std::int64_t Bytes);
