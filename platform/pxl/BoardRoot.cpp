/*
 * Joins absolute device paths onto a root directory read from the environment; relative paths pass
 * through unchanged.
 */
#include "platform/pxl/BoardRoot.h"

#include <cstdlib>

std::string BoardRoot()
{
    const char* Value = std::getenv("BRISOLEX_BOARD_ROOT");
    std::string Root = Value ? Value : "";
    // A root of "/" trims to empty.
    while (!Root.empty() && Root.back() == '/')
        Root.pop_back();
    return Root;
}

std::string BoardPath(const std::string& RealPath)
{
    if (RealPath.empty() || RealPath[0] != '/')
        return RealPath;
    return BoardRoot() + RealPath;
}
