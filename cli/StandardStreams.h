#pragma once

#include "FileStream.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::cli {

// An export to standard output (the target "-"): a pipe, a terminal or a
// file the shell opened. A format written in order (CSV, the psql script) goes
// straight out through sink(); one that needs a file it can seek in (XLSX,
// SQLite) is written to a temporary folder first and then copied out.
class StandardOutput {
public:
    StandardOutput();
    ~StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // Writes each piece to standard output; throws StoreError when it cannot.
    std::function<void(std::string_view)> sink();
    // Runs `write` on a file in a temporary folder, then copies the file to
    // standard output and removes the folder. SIGINT and SIGTERM are only
    // noted meanwhile (the write stops at its next progress call) and end the
    // program once the folder is gone, so an interrupted export leaves nothing.
    void copyFrom(const std::function<void(const std::string& file)>& write);
    // Whether SIGINT or SIGTERM came during copyFrom(): a write's
    // progress callback stops on it.
    static bool interrupted();
    void finish();

private:
    std::string folder_;
};

// The file an import reads standard input from (the source "-"): standard
// input itself when the shell opened a file there, else a copy of it in a
// temporary file that has no name (nothing is left when the program ends).
class StandardInput {
public:
    StandardInput();
    ~StandardInput();
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

    const std::string& path() const { return path_; }
    // A message about path() says "-" (стандартный ввод) instead.
    std::string shown(std::string message) const;

private:
    std::optional<FileStream> copy_; // standard input kept in an unnamed file, when it is no file itself
    std::string path_;
};

} // namespace morvane::cli
