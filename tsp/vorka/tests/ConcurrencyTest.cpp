#include "tsp/vorka/Vorka.h"
#include "tsp/vorka/tests/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vorka::tests {

// Line threads parse while two other lines read rule files: a parse sees either table whole,
// never one half cleared or half read, and two reads never mix their tables. Parses count
// themselves on slots the threads take in turn; 40 threads share slots (there are 32), 8 have
// one each.
TEST_F(EngineFixture, ParsesSeeOneWholeTableWhileAnotherLineReads)
{
    // Both files parse the display, each to its own answer, after rules that do not fit it.
    std::string first, second;
    for (int i = 0; i < 14; ++i) {
        first += "rule ~+" + std::to_string(i) + "\nreason 1\n\n";
        second += "rule ~+" + std::to_string(i) + "\ncalltype 1\n\n";
    }
    first += "rule #+ #+\ncalling 1\ncalled 2\n";
    second += "rule #+ #+\ncalling 2\ncalled 1\n";
    const std::string firstPath = ruleFile(first);
    const std::string secondPath = ruleFile(second);
    for (const size_t lines : {size_t{8}, size_t{40}}) {
        SCOPED_TRACE(std::to_string(lines) + " parsing lines");
        ASSERT_EQ(VORKA_read_config(firstPath.c_str(), 0), 0);

        std::atomic<bool> stop{false};
        std::vector<std::thread> parsers;
        std::vector<std::set<std::string>> answers(lines);
        std::vector<std::atomic<int>> parses(answers.size());
        for (size_t t = 0; t < answers.size(); ++t) {
            parsers.emplace_back([&, t] {
                while (!stop.load()) {
                    std::string result = "none";
                    if (VORKA_parse("123 456", result, static_cast<int>(t)) != 0)
                        result = "not parsed";
                    answers[t].insert(result);
                    ++parses[t];
                }
            });
        }
        // Reads go on until every line has parsed a while among them (a reading line that the
        // parsing lines kept out would never get here).
        auto fewestParses = [&] {
            int fewest = parses[0].load();
            for (const auto& count : parses)
                fewest = std::min(fewest, count.load());
            return fewest;
        };
        // A second reading line reads the files the other way round, 300 times beside the first
        // (reads go first: two lines reading without pause would keep the parses out).
        std::atomic<bool> stopReading{false};
        std::atomic<int> secondReads{0};
        std::thread secondReader([&] {
            while (!stopReading.load() && secondReads.load() < 300) {
                const int16_t status = VORKA_read_config(
                    (secondReads.load() % 2 ? secondPath : firstPath).c_str(), 0);
                EXPECT_EQ(status, 0);
                if (status != 0)
                    break;
                ++secondReads;
            }
        });
        int reads = 0;
        while (reads < 300 || (fewestParses() < 200 && reads < 200000)) {
            const int16_t status = VORKA_read_config((reads % 2 ? firstPath : secondPath).c_str(), 0);
            EXPECT_EQ(status, 0);
            ++reads;
            if (status != 0)
                break;
        }
        stopReading = true;
        secondReader.join();
        stop = true;
        for (auto& parser : parsers)
            parser.join();

        EXPECT_GT(secondReads.load(), 0);

        EXPECT_GE(fewestParses(), 200);
        for (const auto& seen : answers)
            for (const auto& answer : seen)
                EXPECT_TRUE(answer == "123,456,," || answer == "456,123,,") << answer;
    }
}

} // namespace vorka::tests
