#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/base/Format.h"
#include "tests/support/TempRoots.h"
#include "tools/busslots/SlotAssigner.h"

using namespace tools::busslots;

namespace {

// Channels 1 to N of the given kinds; a call can be made to fail on one channel.
class FakeApi final : public NativeApi {
public:
    std::vector<uint32_t> kinds;
    QL_RETURN_STATUS_T resetResult = QL_OK;
    std::map<std::pair<std::string, UINT_T>, QL_RETURN_STATUS_T> failures;
    std::vector<std::string> calls;

    QL_RETURN_STATUS_T sysReset(UINT_T mode, UINT_T* channels) override
    {
        calls.push_back(platform::base::formatText("reset %d", mode));
        if (resetResult == QL_OK)
            *channels = static_cast<UINT_T>(kinds.size());
        return resetResult;
    }
    QL_RETURN_STATUS_T sysRelease() override
    {
        calls.push_back("release");
        return QL_OK;
    }
    QL_RETURN_STATUS_T initChannel(UINT_T channel) override { return result("init", channel); }
    QL_RETURN_STATUS_T closeChannel(UINT_T channel) override { return result("close", channel); }
    QL_RETURN_STATUS_T channelInfo(UINT_T channel, KWX_CHANNEL_INFO* info) override
    {
        const auto code = result("info", channel);
        if (code == QL_OK)
            info->product_id = kinds.at(channel - 1);
        return code;
    }
    QL_RETURN_STATUS_T setTransmitSlot(UINT_T channel, QL_SC_TSINFO* slots, USHORT_T bearer) override
    {
        const auto code = result("slot", channel);
        if (code == QL_OK)
            calls.push_back(platform::base::formatText("ch %d slot %d bearer %d", channel, slots->sc_tsarrayp[0], bearer));
        return code;
    }
    uint32_t ownerKind(UINT_T channel) override { return kinds.at(channel - 1); }
    std::string mnemonic(QL_RETURN_STATUS_T code) override { return code == QL_BAD_CHAN ? "QL_BAD_CHAN" : "QL_NO_DRVR"; }
    std::string text(QL_RETURN_STATUS_T code) override { return platform::base::formatText("text %d", code); }

    std::vector<std::string> slotCalls() const
    {
        std::vector<std::string> slots;
        for (const auto& call : calls) {
            if (call.rfind("ch ", 0) == 0)
                slots.push_back(call);
        }
        return slots;
    }

private:
    QL_RETURN_STATUS_T result(const std::string& call, UINT_T channel)
    {
        auto found = failures.find({call, channel});
        return found == failures.end() ? QL_OK : found->second;
    }
};

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

struct ArgumentCase {
    const char* arguments;
    int exitCode;
    const char* line;
};

TEST(SlotAssigner, ArgumentTable)
{
    const ArgumentCase cases[] = {
        {"-a 0 -f 1 -b 0 -c 4 -e r", kExitSuccess, "scqlpc : Assigned 4 SCBus time slots successfully. Start = 0."},
        {"-B 10 -C 4 -F 0 -E r", kExitSuccess, "scqlpc : Assigned 4 SCBus time slots successfully. Start = 10."},
        {"-f 0 -b 1020 -c 4 -e r", kExitSuccess, "scqlpc : Assigned 4 SCBus time slots successfully. Start = 1020."},
        {"-f 1 -b 2044 -c 4 -e r", kExitSuccess, "scqlpc : Assigned 4 SCBus time slots successfully. Start = 2044."},
        {"-f 0 -b 1021 -c 4 -e r", kExitFailure, "scqlpc.exe - invalid first time slot: 1021"},
        {"-f 1 -b 0 -c 4 -e", kExitFailure, "scqlpc.exe - incorrect number of command line arguments: 7"},
        {"-f 1 -b 0 -c 4 -e r -a", kExitFailure, "scqlpc.exe - incorrect number of command line arguments: 9"},
        {"-f 1 -b 0 -c 4 x r", kExitFailure, "scqlpc.exe - incorrect command line format: x on 7"},
        {"-f 1 -b 0 -b 4 -e r", kExitFailure, "scqlpc.exe - duplicate command line argument: b"},
        {"-f 1 -b 0 -c 4x -e r", kExitFailure, "scqlpc.exe - not a digit: x"},
        {"-f 1 -b -1 -c 4 -e r", kExitFailure, "scqlpc.exe - not a digit: -"},
        {"-f 2 -b 0 -c 4 -e r", kExitFailure, "scqlpc.exe - invalid clock speed: 2"},
        {"-f 1 -b 0 -c 4 -g r", kExitFailure, "scqlpc.exe - invalid command line argument: g"},
        {"-f 1 -b 0 -cc 4 -e r", kExitFailure, "scqlpc.exe - invalid command line argument: c"},
        // Every needed option must be there: four -e pairs, or no -f.
        {"-e x -e y -e z -e r", kExitFailure, "scqlpc.exe - missing command line argument: b"},
        {"-a 0 -b 0 -c 4 -e r", kExitFailure, "scqlpc.exe - missing command line argument: f"},
        // A count above the bus's slots refuses every first slot; long values do not wrap.
        {"-f 0 -b 0 -c 2000 -e r", kExitFailure, "scqlpc.exe - invalid first time slot: 0"},
        {"-f 1 -b 0 -c 99999999999999999999 -e r", kExitFailure, "scqlpc.exe - invalid number of time slots: 65536"},
        {"-f 1 -b 4294967296 -c 4 -e r", kExitFailure, "scqlpc.exe - invalid first time slot: 65536"},
        {"-f 99999999999 -b 0 -c 4 -e r", kExitFailure, "scqlpc.exe - invalid clock speed: 65536"},
        {"-f 1 -b 0 -c 5 -e r", kExitFailure, "scqlpc.exe - number of timeslot does not match number of voice streams"},
    };
    for (const ArgumentCase& c : cases) {
        FakeApi api;
        api.kinds = {KWX_PRODUCT_KWX, KWX_PRODUCT_KWX, KWX_PRODUCT_KWX, KWX_PRODUCT_KWX};
        const AssignOutcome outcome = assignSlots(api, split(c.arguments));
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(outcome.resultLine, c.line) << c.arguments;
    }
}

TEST(SlotAssigner, ArgumentsAreCheckedBeforeTheSystemStarts)
{
    FakeApi api;
    api.kinds = {KWX_PRODUCT_KWX};
    EXPECT_EQ(assignSlots(api, split("-f 2 -b 0 -c 1 -e r")).exitCode, kExitFailure);
    EXPECT_TRUE(api.calls.empty());

    api.resetResult = QL_NO_DRVR;
    const AssignOutcome outcome = assignSlots(api, split("-f 1 -b 0 -c 1 -e r"));
    EXPECT_EQ(outcome.resultLine, "scqlpc.exe QL_NO_DRVR - ql_sys_reset: text 105");
    EXPECT_EQ(api.calls, (std::vector<std::string>{"reset 80"}));
}

TEST(SlotAssigner, KwmrChannelsGetASecondSlotAfterTheFirstRange)
{
    FakeApi api;
    api.kinds = {KWX_PRODUCT_KWX, KWX_PRODUCT_KWMR, KWX_PRODUCT_KWX, KWX_PRODUCT_KWMR};
    const AssignOutcome outcome = assignSlots(api, split("-a 0 -f 1 -b 100 -c 6 -e r"));
    EXPECT_EQ(outcome.exitCode, kExitSuccess) << outcome.resultLine;
    EXPECT_EQ(api.slotCalls(), (std::vector<std::string>{
                                   "ch 1 slot 100 bearer 0",
                                   "ch 2 slot 101 bearer 0", "ch 2 slot 104 bearer 3",
                                   "ch 3 slot 102 bearer 0",
                                   "ch 4 slot 103 bearer 0", "ch 4 slot 105 bearer 3",
                               }));
    EXPECT_EQ(api.calls.back(), "release");
}

TEST(SlotAssigner, AFailingChannelDoesNotStopTheOthers)
{
    FakeApi api;
    api.kinds = {KWX_PRODUCT_KWMR, KWX_PRODUCT_KWMR, KWX_PRODUCT_KWX};
    api.failures[{"slot", 1}] = QL_BAD_CHAN;
    const AssignOutcome first = assignSlots(api, split("-f 0 -b 0 -c 5 -e r"));
    EXPECT_EQ(first.exitCode, kExitFailure);
    EXPECT_EQ(first.resultLine, "scqlpc.exe QL_BAD_CHAN - ch #1 ql_setxmitslot: text 110");
    // Channel 2 keeps the slots the count gave it.
    EXPECT_EQ(api.slotCalls(), (std::vector<std::string>{"ch 2 slot 1 bearer 0", "ch 2 slot 4 bearer 3",
                                                          "ch 3 slot 2 bearer 0"}));
}

// A board that did not load leaves its channels unopenable: the count still gives them their
// board's need, the first failure is reported, and every other channel gets its slots.
struct CountCase {
    const char* name;
    std::pair<std::string, UINT_T> failing;
    std::string line;
    std::vector<std::string> slots;
};

TEST(SlotAssigner, AFailureWhileCountingIsReportedAndTheOtherChannelsAreAssigned)
{
    const CountCase cases[] = {
        {"a KWMR channel that cannot be opened", {"init", 2}, "scqlpc.exe QL_BAD_CHAN - ch #2 ql_init_chan: text 110",
         {"ch 1 slot 100 bearer 0", "ch 3 slot 102 bearer 0", "ch 4 slot 103 bearer 0", "ch 4 slot 105 bearer 3"}},
        {"a KWX channel that cannot be opened", {"init", 1}, "scqlpc.exe QL_BAD_CHAN - ch #1 ql_init_chan: text 110",
         {"ch 2 slot 101 bearer 0", "ch 2 slot 104 bearer 3", "ch 3 slot 102 bearer 0", "ch 4 slot 103 bearer 0",
          "ch 4 slot 105 bearer 3"}},
        {"a board kind that cannot be read", {"info", 2},
         "scqlpc.exe QL_BAD_CHAN - ch #2 kwx_get_channel_info: text 110",
         {"ch 1 slot 100 bearer 0", "ch 2 slot 101 bearer 0", "ch 3 slot 102 bearer 0", "ch 4 slot 103 bearer 0",
          "ch 4 slot 105 bearer 3"}},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApi api;
        api.kinds = {KWX_PRODUCT_KWX, KWX_PRODUCT_KWMR, KWX_PRODUCT_KWX, KWX_PRODUCT_KWMR};
        api.failures[c.failing] = QL_BAD_CHAN;
        const AssignOutcome outcome = assignSlots(api, split("-a 0 -f 1 -b 100 -c 6 -e r"));
        EXPECT_EQ(outcome.exitCode, kExitFailure);
        EXPECT_EQ(outcome.resultLine, c.line);
        EXPECT_EQ(api.slotCalls(), c.slots);
        EXPECT_EQ(api.calls.back(), "release");
    }
}

TEST(SlotAssigner, TheResultLineIsAppendedToTheResultFile)
{
    tests::support::TempRoots roots;
    const std::string file = roots.base() + "/result";
    std::ofstream(file) << "earlier\n";
    FakeApi api;
    api.kinds = {KWX_PRODUCT_KWX};
    EXPECT_EQ(runSlotAssigner(api, {"-f", "0", "-b", "7", "-c", "1", "-e", file}), kExitSuccess);
    // A refusal found before -e was read still reaches the file.
    EXPECT_EQ(runSlotAssigner(api, {"-f", "5", "-b", "7", "-c", "1", "-e", file}), kExitFailure);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "earlier\n"
                          "scqlpc : Assigned 1 SCBus time slots successfully. Start = 7.\n"
                          "scqlpc.exe - invalid clock speed: 5\n");
}

} // namespace
