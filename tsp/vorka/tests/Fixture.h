#pragma once

// The engine's tests: temporary roots (the logs go to the install root's log/ folder), a fresh
// engine per test, and rule files written from the test's text.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/support/TempRoots.h"
#include "tsp/vorka/Vorka.h"

namespace vorka::tests {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { vorka::resetForTests(); }
    void TearDown() override { vorka::resetForTests(); }

    // A rule file of the test's own: "@name" is one of the files in tests/rules, anything else
    // the file's text.
    std::string ruleFile(std::string_view text)
    {
        if (!text.empty() && text.front() == '@')
            return std::string(VORKA_TEST_RULES) + "/" + std::string(text.substr(1));
        const std::string path = m_roots.base() + "/rules" + std::to_string(m_files++) + ".cfg";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    int16_t read(std::string_view text, int channel = 0)
    {
        return VORKA_read_config(ruleFile(text).c_str(), channel);
    }

    std::string logFolder() const { return m_roots.installRoot() + "/log"; }

    // A log's bytes; empty when there is no such file.
    std::string logBytes(std::string_view name) const
    {
        std::ifstream in(logFolder() + "/" + std::string(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ::tests::support::TempRoots m_roots;
    int m_files = 0;
};

} // namespace vorka::tests
