#pragma once

// The logic tests' fixture: temporary roots, the library's load state from a table (24 lines,
// the integration given), the scripted shell, the debug-output lines captured, and a provider
// in the registry: "PermanentProviderID" 2, "Company/Version" 1, and lines with Q2's golden
// default record.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tapi/Tuispi.h"
#include "tests/support/TempRoots.h"
#include "tsp/ui/tests/ScriptedShell.h"

namespace tsp::ui::testing {

std::vector<uint8_t> golden(uint32_t integration, uint32_t kind);
uint32_t wordOf(const std::vector<uint8_t>& bytes, size_t offset);
void putWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
std::u16string textOf(const std::vector<uint8_t>& bytes, size_t offset, size_t chars);
void putText(std::vector<uint8_t>& bytes, size_t offset, size_t chars, const std::u16string& text);

// The relay the tests hand to the TUISPI_ functions.
struct Relay {
    struct Call {
        DWORD_PTR object;
        DWORD type;
        std::vector<uint8_t> block;
    };
    std::vector<Call> calls;
    // Answers a call: may fill the block; the result.
    std::function<LONG(DWORD_PTR, DWORD, uint8_t*)> answer;
    static LONG callback(DWORD_PTR object, DWORD type, LPVOID block, DWORD size);
    static Relay* current;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Provider 2 with `lines` line keys, each holding `record` (none: keys without a value).
    void installProvider(uint32_t lines, const std::vector<uint8_t>* record, uint32_t versionWord = 1);
    std::vector<uint8_t> stored(uint32_t line, uint32_t provider = 2);
    void store(uint32_t line, const std::vector<uint8_t>& bytes, uint32_t provider = 2);
    std::string lineKey(uint32_t line, uint32_t provider = 2) const;
    std::vector<std::string> debugLines();
    // GETPROVIDERID answered as provider `id`, line base `base`, `lines` lines.
    void answerProviderId(uint32_t id, uint32_t base, uint32_t lines);

    tests::support::TempRoots roots;
    ScriptedShell shell;
    Relay relay;
    uint32_t integration = 1;

private:
    std::mutex m_lock;
    std::vector<std::string> m_debug;
};

} // namespace tsp::ui::testing
