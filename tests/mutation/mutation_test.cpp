// Corrupts real traffic, one message in each conversation, and expects a result or an error every time.
//
// KIV_MUTATION_CASES and KIV_MUTATION_SEED set how many cases each layer gets and the first seed. A failure names its
// seed; after a crash, the end of cases.log names those that were running.
#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "checked/live_blocks.h"
#include "mutation/scenarios.h"

namespace kiv::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kDefaultCases = 100;
// Many cases end by the time-out, and wait for it side by side.
constexpr uint32_t kWorkers = 24;
constexpr size_t kMemoryLimit = size_t{384} << 20;

uint32_t Setting(const char* name, uint32_t fallback) {
    const char* value = std::getenv(name);
    return value ? static_cast<uint32_t>(std::stoul(value)) : fallback;
}

size_t PeakMemory() {
    PROCESS_MEMORY_COUNTERS counters{};
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    return counters.PeakWorkingSetSize;
}

struct Worker {
    Peer server;
    Path local;
    std::atomic<uint32_t> seed = 0;
    std::atomic<Clock::time_point> started = Clock::time_point::max();
};

class CorruptTraffic : public testing::TestWithParam<std::string> {
protected:
    CorruptTraffic() {
        SetEnvironmentVariableW(L"TMP", TemporaryFolder().Native().c_str());
        MakeRemoteFiles(Remote());
        for (uint32_t i = 0; i < kWorkers; ++i) {
            m_workers.emplace_back(StartPeer("mutating_server", {{"template", Remote().Unix()}}),
                                   Local(std::to_string(i)));
        }
    }

    // Shows that every scenario succeeds when it is left alone, and teaches the server its messages.
    void Rehearse() {
        for (const Scenario& scenario : m_scenarios) {
            SCOPED_TRACE(scenario.name);
            Trial trial(m_workers.front().server, Emptied(m_workers.front().local), GetParam(), scenario, {});
            trial.Play();
            ASSERT_EQ(trial.Outcome(), Trial::kSuccess);
        }
    }

    void RunCases() {
        std::vector<std::jthread> threads;
        for (Worker& worker : m_workers) threads.emplace_back([&] { Work(worker); });
        while (m_finished < m_cases) {
            std::this_thread::sleep_for(100ms);
            std::ranges::for_each(m_workers, GiveUpIfStuck);
        }
    }

    void PrintFigures() const {
        std::cout << GetParam() << ": " << m_mutated << " of " << m_cases << " cases reached their mutation; longest "
                  << m_longest / 1ms << " ms; peak memory " << (PeakMemory() >> 20) << " MB; outcomes:";
        for (const auto& [outcome, count] : m_outcomes) std::cout << " " << outcome << "=" << count;
        std::cout << "\n";
    }

    const uint32_t m_cases = Setting("KIV_MUTATION_CASES", kDefaultCases);
    uint32_t m_mutated = 0;

private:
    static Path Emptied(const Path& folder) {
        std::filesystem::remove_all(folder.Native());
        return folder.MakeFolder();
    }

    static void GiveUpIfStuck(const Worker& worker) {
        if (Clock::now() - kPatience < worker.started.load()) return;
        std::cout << "The case with seed " << worker.seed << " does not end." << std::endl;
        TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
    }

    void Work(Worker& worker) {
        const Apartment apartment;
        for (uint32_t index = 0; (index = m_taken++) < m_cases; ++m_finished) {
            worker.seed = m_firstSeed + index;
            const Scenario& scenario = m_scenarios[worker.seed % m_scenarios.size()];
            SCOPED_TRACE("seed " + std::to_string(worker.seed) + ": " + scenario.name);
            worker.started = Clock::now();
            EXPECT_NO_THROW(RunCase(worker, scenario));
            worker.started = Clock::time_point::max();
        }
    }

    void RunCase(const Worker& worker, const Scenario& scenario) {
        Trial trial(worker.server, Emptied(worker.local), GetParam(), scenario, worker.seed.load());
        trial.Play();
        if (!trial.MutationMade()) return;

        const std::lock_guard lock(m_figuresMutex);
        ++m_mutated;
        ++m_outcomes[trial.Outcome()];
        m_longest = std::max(m_longest, Clock::now() - worker.started.load());
    }

    const Apartment m_apartment;
    const uint32_t m_firstSeed = Setting("KIV_MUTATION_SEED", 1);
    const std::vector<Scenario> m_scenarios = ScenariosOf(GetParam());
    std::deque<Worker> m_workers;
    std::atomic<uint32_t> m_taken = 0;
    std::atomic<uint32_t> m_finished = 0;

    std::mutex m_figuresMutex;
    std::map<std::string, uint32_t> m_outcomes;
    Clock::duration m_longest{};
};

TEST_P(CorruptTraffic, EndsInAResultOrAnErrorInBoundedTimeAndMemory) {
    ASSERT_NO_FATAL_FAILURE(Rehearse());
    const size_t blocksBefore = LiveHeapBlocksOfDll();

    RunCases();
    PrintFigures();

    // On a busy machine some conversations time out before their mutation.
    EXPECT_GT(m_mutated, m_cases / 4);
    EXPECT_LT(PeakMemory(), kMemoryLimit);
    EXPECT_EQ(LiveHeapBlocksOfDll(), blocksBefore);
    EXPECT_EQ(TemporaryFolder().Names(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(, CorruptTraffic, testing::Values("proxy", "identification", "ssh", "sftp"),
                         [](const auto& layer) { return layer.param; });

}  // namespace
}  // namespace kiv::test
