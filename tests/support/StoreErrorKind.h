#pragma once

#include "StoreError.h"

#include <gtest/gtest.h>

#include <functional>

// The kind of the StoreError `body` throws; a test failure when it throws none.
inline morvane::StoreError::Kind kindOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const morvane::StoreError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return morvane::StoreError::Kind::FileOpen;
}
