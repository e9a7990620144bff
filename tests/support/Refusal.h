#pragma once

#include "StoreError.h"

#include <functional>
#include <string>

// The message of the StoreError `run` throws, or "" when it throws none.
inline std::string refusalOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const morvane::StoreError& e) {
        return e.what();
    }
    return {};
}
