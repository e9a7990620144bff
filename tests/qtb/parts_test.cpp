// The jobs spread over the kept worker threads: runParts runs every part once,
// part 0 in the caller, and throws the error of the lowest part once all have
// ended; runInOrder hands parts on in order, never more than a window ahead,
// drops the rest when stopped, and throws the first error in order of k. Both
// end when called from inside their own parts and from several threads at
// once, and a child of fork() still runs parts and exits.
#include "Parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace morvane;

namespace {

// The sum of k*k over k below n, worked out by runParts over `parts` parts.
long long squaresInParts(std::size_t parts, long long n)
{
    std::vector<long long> sums(parts, 0);
    runParts(parts, [&](std::size_t k) {
        for (long long i = n * static_cast<long long>(k) / static_cast<long long>(parts);
             i < n * static_cast<long long>(k + 1) / static_cast<long long>(parts); ++i)
            sums[k] += i * i;
    });
    return std::accumulate(sums.begin(), sums.end(), 0LL);
}

long long squares(long long n) { return (n - 1) * n * (2 * n - 1) / 6; }

// The parts runInOrder handed on, in the order it handed them on, each part's
// text made as "<k>" in its slot.
std::string inOrder(std::size_t parts, std::size_t threads, std::size_t window)
{
    std::vector<std::string> slots(std::max<std::size_t>(window, 1));
    std::string out;
    runInOrder(
        parts, threads, window, [&](std::size_t k, std::size_t slot) { slots[slot] = std::to_string(k) + ","; },
        [&](std::size_t, std::size_t slot) {
            out += slots[slot];
            return true;
        });
    return out;
}

std::string numbers(std::size_t n)
{
    std::string s;
    for (std::size_t k = 0; k < n; ++k)
        s += std::to_string(k) + ",";
    return s;
}

} // namespace

TEST(PartsTest, RunPartsRunsEveryPartOnceAndThrowsTheLowestPartsErrorAfterAllEnded)
{
    struct Case {
        std::size_t parts;
        std::vector<std::size_t> failing;
    };
    const Case cases[] = {{0, {}}, {1, {}}, {2, {}}, {15, {}}, {40, {}}, {1, {0}}, {8, {5, 2, 7}}, {40, {39}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("parts " + std::to_string(c.parts));
        std::vector<std::atomic<int>> runs(c.parts);
        std::thread::id first;
        std::atomic<int> ended{0};
        const auto part = [&](std::size_t k) {
            ++runs[k];
            if (k == 0)
                first = std::this_thread::get_id();
            // The failing parts end first, so a run that rethrew at once would
            // leave the slow parts running.
            if (std::find(c.failing.begin(), c.failing.end(), k) != c.failing.end())
                throw std::runtime_error(std::to_string(k));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ended;
        };
        std::string thrown;
        try {
            runParts(c.parts, part);
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        for (std::size_t k = 0; k < c.parts; ++k)
            EXPECT_EQ(runs[k], 1) << "part " << k;
        EXPECT_EQ(ended, static_cast<int>(c.parts - c.failing.size()));
        if (c.parts > 0) {
            EXPECT_EQ(first, std::this_thread::get_id());
        }
        EXPECT_EQ(thrown, c.failing.empty() ? "" : std::to_string(*std::min_element(c.failing.begin(), c.failing.end())));
    }
}

TEST(PartsTest, RunInOrderHandsPartsOnInOrderAWindowAheadAtMost)
{
    struct Case {
        std::size_t parts, threads, window;
    };
    const Case cases[] = {{0, 4, 4}, {1, 4, 4}, {7, 0, 3}, {7, 1, 1}, {50, 4, 0}, {50, 15, 30}, {200, 8, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parts) + " parts, " + std::to_string(c.threads) + " threads, window " +
                     std::to_string(c.window));
        const std::size_t window = std::max<std::size_t>(c.window, 1);
        std::atomic<std::size_t> taken{0};
        std::atomic<bool> ahead{false}, wrongSlot{false};
        std::vector<std::string> slots(window);
        std::string out;
        runInOrder(
            c.parts, c.threads, c.window,
            [&](std::size_t k, std::size_t slot) {
                ahead = ahead || k >= taken + window;
                wrongSlot = wrongSlot || slot != k % window;
                slots[slot] = std::to_string(k) + ",";
            },
            [&](std::size_t k, std::size_t slot) {
                wrongSlot = wrongSlot || slot != k % window;
                out += slots[slot];
                ++taken;
                return true;
            });
        EXPECT_EQ(out, numbers(c.parts));
        EXPECT_FALSE(ahead) << "a part was made more than a window ahead";
        EXPECT_FALSE(wrongSlot);
    }
}

// Stopped at part `stop` (take returns false) or failed at the parts listed
// (make or take throws), runInOrder hands on nothing after it, makes nothing
// more than a window past it, and throws the error of the lowest failing part
// even when a later one failed first.
TEST(PartsTest, RunInOrderStopsAtTheFirstPartThatStopsOrFailsInOrderOfK)
{
    constexpr std::size_t Parts = 60, Window = 6;
    struct Case {
        const char* name;
        std::size_t stop;                  // take returns false here (Parts: never)
        std::vector<std::size_t> makeFails; // make throws for these
        std::size_t takeFails;             // take throws here (Parts: never)
        std::size_t last;                  // the last part handed on, plus one
        std::string error;
    };
    const Case cases[] = {
        {"stopped", 10, {}, Parts, 11, ""},
        {"stopped at the first", 0, {}, Parts, 1, ""},
        {"made wrong", Parts, {15, 12}, Parts, 12, "make 12"},
        {"made wrong first", Parts, {0}, Parts, 0, "make 0"},
        {"taken wrong", Parts, {30}, 9, 10, "take 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> handed;
        std::atomic<std::size_t> highestMade{0};
        std::string error;
        try {
            runInOrder(
                Parts, 8, Window,
                [&](std::size_t k, std::size_t) {
                    std::size_t seen = highestMade;
                    while (k > seen && !highestMade.compare_exchange_weak(seen, k)) {
                    }
                    if (std::find(c.makeFails.begin(), c.makeFails.end(), k) != c.makeFails.end()) {
                        // The lower of two failing parts fails later in time.
                        if (k == *std::min_element(c.makeFails.begin(), c.makeFails.end()))
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        throw std::runtime_error("make " + std::to_string(k));
                    }
                },
                [&](std::size_t k, std::size_t) {
                    if (k == c.takeFails)
                        throw std::runtime_error("take " + std::to_string(k));
                    handed.push_back(k);
                    return k != c.stop;
                });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        std::vector<std::size_t> expected(std::min(c.last, c.takeFails));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(handed, expected);
        EXPECT_EQ(error, c.error);
        EXPECT_LT(highestMade, c.last + Window) << "parts past the window of the last one handed on were made";
    }
}

// Parts that run parts of their own, three deep, and runInOrder inside a
// part and parts inside runInOrder's make, all end with the right sums
// though the outer parts hold every worker.
TEST(PartsTest, PartsRunFromInsideTheirOwnPartsEnd)
{
    const std::size_t width = coreThreads() + 2;
    std::vector<long long> sums(width * width, 0);
    runParts(width, [&](std::size_t i) {
        runParts(width, [&](std::size_t j) { sums[i * width + j] = squaresInParts(4, 1000); });
    });
    for (long long s : sums)
        EXPECT_EQ(s, squares(1000));

    std::vector<std::string> listed(width);
    runParts(width, [&](std::size_t i) { listed[i] = inOrder(30, 4, 3); });
    for (const std::string& l : listed)
        EXPECT_EQ(l, numbers(30));

    std::vector<long long> made(40, 0);
    long long total = 0;
    runInOrder(
        made.size(), coreThreads(), 8,
        [&](std::size_t k, std::size_t) { made[k] = squaresInParts(coreThreads(), static_cast<long long>(k) * 100); },
        [&](std::size_t k, std::size_t) {
            total += made[k] == squares(static_cast<long long>(k) * 100);
            return true;
        });
    EXPECT_EQ(total, 40);
}

// Several threads spreading jobs at once (a background listing while the
// window sorts) each get their own results.
TEST(PartsTest, JobsFromSeveralThreadsAtOnceAllEndRight)
{
    constexpr int Callers = 6, Rounds = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < Callers; ++c)
        callers.emplace_back([&, c] {
            for (int r = 0; r < Rounds; ++r) {
                const long long n = 1000 + c * 100 + r;
                if (squaresInParts(coreThreads(), n) != squares(n))
                    ++wrong;
                if (inOrder(static_cast<std::size_t>(20 + r), coreThreads(), 4) != numbers(static_cast<std::size_t>(20 + r)))
                    ++wrong;
            }
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(wrong, 0);
}

// A child of fork(), which has none of its parent's workers, runs parts (in
// its one thread) and exits: a pool that waited for its parent's workers
// would hang at exit.
TEST(PartsTest, AForkedChildRunsPartsAndExits)
{
    ASSERT_EQ(squaresInParts(coreThreads(), 5000), squares(5000)); // the workers are up
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        const bool right = squaresInParts(coreThreads(), 7000) == squares(7000) && inOrder(30, 4, 3) == numbers(30);
#ifdef __SANITIZE_ADDRESS__
        // The leak check at exit waits for locks the parent's threads held at
        // the fork: under it, the child shows only that its parts ran.
        ::_exit(right ? 0 : 1);
#else
        std::exit(right ? 0 : 1);
#endif
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
