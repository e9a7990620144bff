#pragma once

#include "AttachLinked.h"
#include "DataViewData.h"
#include "TableFile.h"
#include "TableOperations.h"
#include "TempDir.h"
#include "Workspace.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// A Workspace, the data view's content and the table operations over a
// temporary folder, every message they show kept in `shown`: the set-up the
// store tests of listings and record commands share.
class OperationsFixture : public ::testing::Test {
protected:
    // Writes the table file `name` into the folder (tablefile::bytes); returns its path.
    std::string writeTable(const std::string& name, const morvane::Header& h,
                           const std::vector<std::vector<std::string>>& records = {}, const std::set<int>& deleted = {})
    {
        const std::string path = dir.file(name);
        TempDir::write(path, tablefile::bytes(h, records, deleted));
        return path;
    }
    // Takes `path` as the main table and loads its header, as the data view opens.
    void openMain(const std::string& path)
    {
        ASSERT_TRUE(ops.loadMainHeader(path));
    }
    // Attaches a child table as the data view's "Взять" does once the link holds.
    void attach(const std::string& path) { ASSERT_TRUE(attachLinked(ws, ops, path)); }

    TempDir dir;
    morvane::Workspace ws;
    morvane::DataViewData view;
    std::vector<std::string> shown;
    morvane::TableOperations ops{ws, view, [this](const std::string& m) { shown.push_back(m); }};
};
