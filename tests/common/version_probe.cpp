// Prints "[<version>]" from GetFileVersion, or "error: <message>" with exit status 2.
#include <cstdio>

#include "common/CommonUtils.h"
#include "platform/lcl/VersionResource.h"

int main()
{
    try {
        std::printf("[%s]\n", GetFileVersion().c_str());
        return 0;
    } catch (const EVersionResourceError& e) {
        std::printf("error: %s\n", e.what());
        return 2;
    }
}
