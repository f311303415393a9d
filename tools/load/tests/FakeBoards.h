/*
 * Keeps the boards in a vector whose index serves as the logical ID, while most calls look a board
 * up by its serial number. A test sets result fields before the run and afterwards compares
 * `calls` and `events` with what it expects. Queries leave no record; reset, flash, FPGA,
 * application and bus set-up calls each add one line of text to `calls`, and reported events go to
 * `events`.
 */
#pragma once

// A scripted device-interface library for the loader's tests: each board answers every call as
// its script says, and every call that changes a board is recorded in order.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/Format.h"
#include "tools/load/BoardFacade.h"

namespace tools::load::testing {

// The defaults script a board on which every call succeeds, so a test changes just the fields of
// the fault it is about.
struct FakeBoard {
    // Has to stay the first member: tests write FakeBoard{serialOf(1)}, which initialises by
    // position.
    uint32_t serial = 0;
    uint32_t channels = 16;
    uint32_t kind = KWX_KIND_KWX;
    KWX_DevConfig devConfig{1, 1};
    uint32_t devConfigResult = KWX_SUCCESS;
    uint32_t devStatusResult = KWX_SUCCESS;
    uint32_t present = 1;
    uint32_t postResult = KWXIF_SUCCESS;
    uint32_t postPassed = 1;
    uint32_t postCode = 0;
    uint32_t postData = 0;
    uint32_t statusResult = KWXIF_SUCCESS;
    uint32_t state = KWXIF_STATE_RUNNING;
    uint32_t resetResult = KWXIF_SUCCESS;
    uint32_t flashResult = KWXIF_SUCCESS;
    uint32_t fpgaResult = KWXIF_SUCCESS;
    // When false, loadFpgas leaves the caller's variable as it was.
    bool fpgaWritesMask = true;
    // One bit for each FPGA port, set for a port that loaded; 0xFFFF means that all 16 did.
    uint32_t fpgaMask = 0xFFFF;
    uint32_t applicationResult = KWXIF_SUCCESS;
    uint32_t busSetupResult = KWXIF_SUCCESS;
    // The board's own answer, handed out only if busSetupResult says that the call itself
    // succeeded.
    uint32_t busSetupStatus = KWX_SUCCESS;
};

struct RecordedEvent {
    int kind;
    uint32_t id;
    std::string text;
    // Lets tests compare whole vectors of events, with kind, id and text all having to match.
    bool operator==(const RecordedEvent&) const = default;
};

class FakeBoards final : public BoardFacade {
public:
    std::vector<FakeBoard> boards;
    KWX_SystemConfig system{};
    uint32_t systemResult = KWX_SUCCESS;
    std::vector<std::string> calls;
    std::vector<RecordedEvent> events;

    FakeBoards()
    {
        // These values show up in the expected calls: "ATT" is the folder in /q/pbx/ATT/bin, and
        // the numbers appear in the bus set-up bytes and the application parameter.
        system.pbxType = 1;
        system.busType = 1;
        system.busSpeed = 1;
        system.pcmTranslation = 0;
        std::snprintf(system.pbxTypeText, sizeof system.pbxTypeText, "%s", "ATT");
    }

    std::vector<uint32_t> eventIds() const
    {
        std::vector<uint32_t> ids;
        for (const auto& e : events)
            ids.push_back(e.id);
        return ids;
    }

    // The pointer goes into `boards`, so it is good only until that vector is resized or
    // reassigned. With duplicate serials the first board wins.
    FakeBoard* find(uint32_t serial)
    {
        for (auto& b : boards) {
            if (b.serial == serial)
                return &b;
        }
        return nullptr;
    }
    uint32_t indexOf(uint32_t serial) const
    {
        for (uint32_t i = 0; i < boards.size(); ++i) {
            if (boards[i].serial == serial)
                return i;
        }
        return KWXIF_NONE;
    }

    uint32_t getNumDevices() override { return static_cast<uint32_t>(boards.size()); }
    uint32_t getUniqueIdentifier(uint32_t logicalId) override
    {
        // KWXIF_NONE marks an index past the last board, just as indexOf uses it for an unknown
        // serial.
        return logicalId < boards.size() ? boards[logicalId].serial : KWXIF_NONE;
    }
    uint32_t getNumChannels(uint32_t serial) override { return find(serial) ? find(serial)->channels : 0; }
    uint32_t getProductId(uint32_t serial, uint32_t* kind) override
    {
        if (!find(serial))
            return KWXIF_UNKNOWN_BOARD;
        *kind = find(serial)->kind;
        return KWXIF_SUCCESS;
    }
    uint32_t getDeviceIndex(uint32_t serial) override { return indexOf(serial); }

    uint32_t configGetSystem(KWX_SystemConfig* config) override
    {
        // On failure `config` is left untouched, so the caller's own initial values show through.
        if (systemResult == KWX_SUCCESS)
            *config = system;
        return systemResult;
    }
    uint32_t configGetDevId(uint32_t serial) override { return indexOf(serial); }
    uint32_t configGetDevCfg(uint32_t logicalId, KWX_DevConfig* config) override
    {
        if (logicalId >= boards.size())
            return KWX_NO_SUCH_BOARD;
        if (boards[logicalId].devConfigResult == KWX_SUCCESS)
            *config = boards[logicalId].devConfig;
        return boards[logicalId].devConfigResult;
    }
    uint32_t configGetDevStatus(uint32_t logicalId, KWX_DevStatus* status) override
    {
        if (logicalId >= boards.size())
            return KWX_NO_SUCH_BOARD;
        // The status is filled in even when devStatusResult is a failure, so only the returned
        // result tells the two apart.
        const FakeBoard& b = boards[logicalId];
        *status = KWX_DevStatus{b.serial, logicalId, b.channels, b.present};
        return b.devStatusResult;
    }

    uint32_t getStartupResults(uint32_t serial, uint32_t* passed, uint32_t* code, uint32_t* data) override
    {
        // This call and those below dereference find() without a test: the serial must belong to
        // one of `boards`.
        FakeBoard& b = *find(serial);
        if (b.postResult == KWXIF_SUCCESS) {
            *passed = b.postPassed;
            *code = b.postCode;
            *data = b.postData;
        }
        return b.postResult;
    }
    uint32_t getStatus(uint32_t serial, uint32_t* state, uint32_t* substate) override
    {
        FakeBoard& b = *find(serial);
        // Like the library: nothing is written on failure.
        if (b.statusResult == KWXIF_SUCCESS) {
            *state = b.state;
            *substate = 0;
        }
        return b.statusResult;
    }
    uint32_t reset(uint32_t serial, uint32_t mode, uint32_t* code, uint32_t* data) override
    {
        // Recorded before the result is looked up, so a failing reset counts as a call too.
        calls.push_back(platform::base::formatText("reset %s %d", serialText(serial), mode));
        *code = 0;
        *data = 0;
        return find(serial)->resetResult;
    }
    uint32_t writeBootCode(uint32_t serial, const std::string& file) override
    {
        calls.push_back("flash " + serialText(serial) + " " + file);
        return find(serial)->flashResult;
    }
    uint32_t loadFpgas(uint32_t serial, const std::string& file, uint32_t* answer) override
    {
        calls.push_back("fpga " + serialText(serial) + " " + file);
        FakeBoard& b = *find(serial);
        if (b.fpgaWritesMask)
            *answer = b.fpgaMask;
        return b.fpgaResult;
    }
    uint32_t runApplication(uint32_t serial, const std::string& file, uint32_t parameter) override
    {
        calls.push_back(platform::base::formatText("app %s %s 0x%X", serialText(serial), file, parameter));
        return find(serial)->applicationResult;
    }
    uint32_t sendCommandV(uint32_t serial, uint32_t command, void* data, uint32_t* length, uint32_t timeoutMs,
                          uint32_t* status) override
    {
        // The line holds the serial text, command, timeout and then each data byte in hex, as in
        // "bus AB000001 61 3000 01 00 ...". *length is read as the number of bytes in `data`.
        std::string line = platform::base::formatText("bus %s %d %d", serialText(serial), command, timeoutMs);
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < *length; ++i)
            line += platform::base::formatText(" %02X", bytes[i]);
        calls.push_back(line);
        FakeBoard& b = *find(serial);
        if (b.busSetupResult == KWXIF_SUCCESS)
            *status = b.busSetupStatus;
        return b.busSetupResult;
    }
    // Serials whose hold another loader keeps past the wait.
    std::vector<uint32_t> heldElsewhere;
    std::shared_ptr<void> holdBoard(uint32_t serial) override
    {
        for (uint32_t held : heldElsewhere)
            if (held == serial)
                return nullptr;
        // The token only has to be non-null. Holds are not tracked, so holding the same board
        // twice succeeds.
        return std::make_shared<int>(0);
    }
    void reportEvent(int kind, uint32_t eventId, const std::string& text) override
    {
        events.push_back({kind, eventId, text});
    }
    std::string serialText(uint32_t serial) override
    {
        // '@' comes just before 'A', so 1 gives 'A' and 26 gives 'Z'; 0 stands for no letter. This
        // is the reverse of letterValue in the parser.
        auto letter = [](uint32_t v) { return v == 0 ? '0' : static_cast<char>('@' + v); };
        std::string text;
        text += letter((serial >> 25) & 0x1F);
        text += letter((serial >> 20) & 0x1F);
        // Six digits are the minimum width: 1 prints as 000001, while 1048575 keeps its seven
        // digits.
        return text + platform::base::formatText("%06d", serial & 0xFFFFF);
    }
};

// "AB" and a number.
inline uint32_t serialOf(uint32_t number, uint32_t first = 1, uint32_t second = 2)
{
    // serialOf(1) is 0x2000000 | 0x200000 | 1 = 0x2200001, which serialText prints as "AB000001".
    // `number` must stay below 2^20, or it would run into the second letter.
    return (first << 25) | (second << 20) | number;
}

} // namespace tools::load::testing
