/*
 * Builds the message text that file and device errors carry.
 */
#include "platform/lcl/FileErrors.h"

#include <cstring>

std::string FileErrorText(const std::string& Action, const std::string& Path, int ErrorNumber)
{
    return Action + " \"" + Path + "\": " + std::strerror(ErrorNumber);
}
