#pragma once

// The PBX's own programming: each station's extension, name and keys, the directory of far
// parties, and the PBX's timing. It lives in a text section of the simulator file, one
// statement a line ('#' starts a comment):
//
//   timing reaction 2            (milliseconds; reaction, digit, answer, interdigit)
//   station 0.1 4002 Bob Brown   (board.port, extension, name: the rest of the line)
//   key 0.1 appearance 0x800E 0x800F 0x800E 0   (function, code, [lamp [second lamp [board id]]])
//   key 0.2 bridged 4001 0x8014 0x8015 0x8014 0 (another station's appearance: its extension,
//                                                then as above; the board id is the owner's)
//   key 0.2 busy 4001 0x801C 0x801D              (lit while 4001 has a call)
//   far 5551234 answer trunk Outside Caller     (number, answer|busy|noanswer, trunk|internal, name)
//   mwi 0.1 on
//   tones north-american         (the call-progress plan every set hears: north-american,
//                                 european, or family, its board family's own; the default)
//
// A station without key lines takes its family's default keys when its board starts; key lines
// replace them all. Numbers are decimal or 0x-hexadecimal.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "sim/pbx/FamilyModel.h"

namespace sim::pbx {

struct StationRef {
    unsigned board = 0;
    unsigned port = 0;
    auto operator<=>(const StationRef&) const = default;
};

// A far party: answers (and talks, with a pause after every second), is busy, never answers,
// gives special information tones in place of ringback (then reorder), or answers as a fax (its
// calling tone) or an answering machine (a greeting without pauses, a beep, then silence).
enum class FarBehaviour : uint8_t { Answer, Busy, NoAnswer, Sit, Fax, Machine };

struct FarParty {
    std::string number;
    std::string name;
    bool trunk = true;
    FarBehaviour behaviour = FarBehaviour::Answer;
    bool operator==(const FarParty&) const = default;
};

struct PbxTiming {
    int64_t reactionNs = 2'000'000;   // from a set's request to the PBX's answer on the set
    int64_t perDigitNs = 1'000'000;   // the PBX's time to take each dialled digit
    int64_t answerNs = 20'000'000;    // a far party that answers does so after this
    // An incomplete number gets reorder after this. Digits dialled in band come one by one, a
    // tone and its gap apart (150 ms at the voice software's default), and later on a busy
    // machine: the time-out is a PBX's seconds, not a fraction of that cadence.
    int64_t interdigitNs = 4'000'000'000;
    bool operator==(const PbxTiming&) const = default;
};

// The call-progress tone plan the sets hear: their family's own, or one plan for all.
enum class ToneChoice : uint8_t { Family, NorthAmerican, European };

struct StationProgram {
    std::string extension;
    std::string name;
    std::vector<Key> keys; // empty: the family's default keys
    bool messageWaiting = false;
    bool operator==(const StationProgram&) const = default;
};

struct Programming {
    PbxTiming timing;
    std::map<StationRef, StationProgram> stations;
    std::vector<FarParty> directory;
    ToneChoice tones = ToneChoice::Family;
    bool operator==(const Programming&) const = default;
};

// Limits of the text: what a simulator file may hold.
constexpr size_t kMaxProgrammingLine = 256;
constexpr size_t kMaxNumberLength = 24;
constexpr size_t kMaxNameLength = 40;
constexpr unsigned kMaxBoards = 16;
constexpr unsigned kMaxStationPorts = 16;
constexpr size_t kMaxKeysPerStation = 64;
constexpr size_t kMaxDirectory = 256;
constexpr int64_t kMaxTimingMs = 600'000;

struct ProgrammingError {
    unsigned line = 0;
    std::string message;
};

// Parses a programming section; on failure `error` (when given) says where and why. Two
// stations with one extension are refused.
platform::base::Result<Programming> parseProgramming(std::string_view text, ProgrammingError* error = nullptr);
// The text that parses back to `programming`.
std::string formatProgramming(const Programming& programming);

std::string_view keyFunctionName(KeyFunction function);
std::string_view farBehaviourName(FarBehaviour behaviour);
std::string_view toneChoiceName(ToneChoice choice);
// The plan of a choice; the family's own for ToneChoice::Family.
const TonePlan* tonePlanOf(ToneChoice choice, const TonePlan* family);

} // namespace sim::pbx
