#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace morvane {

// How many parts a job over `rows` rows is cut into: one below 65,536 rows,
// where a thread costs more than it saves; else one a core, sixteen at most.
inline std::size_t partsFor(std::size_t rows)
{
    if (rows < (std::size_t(1) << 16))
        return 1;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
}

// Runs part(k) for every k below `parts`: part 0 in this thread, the others in
// threads of their own (in this one when no thread can be started). Once all
// have ended, the first error any of them threw is thrown again.
template <class Part>
void runParts(std::size_t parts, const Part& part)
{
    std::vector<std::exception_ptr> errors(parts);
    const auto run = [&](std::size_t k) {
        try {
            part(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < parts; ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::system_error&) {
            run(k);
        }
    }
    if (parts > 0)
        run(0);
    for (auto& t : threads)
        t.join();
    for (auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace morvane
