// Sets an environment variable for the life of a scope and puts the old value back after.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv {
public:
    ScopedEnv(std::string Name, const std::string& Value) : FName(std::move(Name))
    {
        if (const char* old = std::getenv(FName.c_str()))
            FOld = old;
        ::setenv(FName.c_str(), Value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (FOld)
            ::setenv(FName.c_str(), FOld->c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // PATH with Dir put in front of what it was.
    static std::string PathWith(const std::string& Dir)
    {
        const char* old = std::getenv("PATH");
        std::string p = Dir;
        if (old && *old) {
            p += ":";
            p += old;
        }
        return p;
    }

private:
    std::string FName;
    std::optional<std::string> FOld;
};
