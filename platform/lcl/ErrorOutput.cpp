#include "platform/lcl/ErrorOutput.h"

#include <cstdio>

void WriteErrorLine(const std::string& Line)
{
    std::fprintf(stderr, "%s\n", Line.c_str());
}
