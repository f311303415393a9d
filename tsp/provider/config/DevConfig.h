#pragma once

// tspconfig_tag, a line's configuration record as stored in the registry value
// "DeviceConfiguration", and CDevConfig, the working copy that builds, checks, opens and packs it.
// The provider (libQLTSP32.so) and the configuration UI (libQLTSPUI.so) each link this library and
// must agree on the record byte for byte.
//
// The record: a 196-byte header of little-endian 32-bit words and 16-bit texts, then the tone
// entries (40 bytes each), then the button entries (32 bytes each). While a configuration is open
// the entries live in two lists that callers edit; packing (Close(1)) writes the lists back into
// the block, growing it when needed. The beep of the header travels in the tone list as an element
// of type 4.
//
// A CDevConfig holds no global state; its trace lines go to the sink given at construction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Format.h"

namespace tsp::provider {

namespace devconfig {
// Header offsets.
constexpr size_t kAllocatedSize = 0;
constexpr size_t kNeededSize = 4;
constexpr size_t kTotalSize = 8;
constexpr size_t kVersion = 12;
constexpr size_t kBoardType = 16;
constexpr size_t kPauseTime = 20;
constexpr size_t kDtmfDigitLength = 24;
constexpr size_t kInterdigitDelay = 28;
constexpr size_t kBoardReserved = 32;
constexpr size_t kCallType = 36;
constexpr size_t kRingsNoAnswer = 40;
constexpr size_t kRingsReported = 44;
constexpr size_t kAntiTalkOff = 48;
constexpr size_t kDebounce = 52;
constexpr size_t kCallAnalysis = 56;
constexpr size_t kPbxType = 60;
constexpr size_t kStation = 64;
constexpr size_t kNoRingBackTimeout = 84;
constexpr size_t kMwiSetCode = 88;
constexpr size_t kMwiClearCode = 120;
constexpr size_t kSection4Type = 152;
constexpr size_t kBeepFrequency1 = 156; // company 1: maximum internal number length
constexpr size_t kBeepFrequency2 = 160;
constexpr size_t kBeepAmplitude1 = 164;
constexpr size_t kBeepAmplitude2 = 168;
constexpr size_t kToneCount = 172;
constexpr size_t kToneBytes = 176;
constexpr size_t kToneOffset = 180;
constexpr size_t kButtonCount = 184;
constexpr size_t kButtonBytes = 188;
constexpr size_t kButtonOffset = 192;
constexpr size_t kHeaderSize = 196;

constexpr size_t kToneEntrySize = 40;
constexpr size_t kButtonEntrySize = 32;
constexpr size_t kButtonText = 12;

// Text fields in 16-bit characters, and the most a writer puts in them before the NUL.
constexpr size_t kStationChars = 10;
constexpr size_t kCodeChars = 16;
constexpr size_t kButtonTextChars = 10;
constexpr size_t kStationWriteChars = 9;
constexpr size_t kCodeWriteChars = 15;
constexpr size_t kButtonTextWriteChars = 9;

constexpr uint32_t kBoardSection = 1;
constexpr uint32_t kCallSection = 2;
constexpr uint32_t kPbxSection = 3;
constexpr uint32_t kSection4 = 4;
constexpr uint32_t kButtonEntryType = 5;
constexpr uint32_t kBeepToneType = 4;
constexpr uint32_t kToneDisconnect1 = 16;
constexpr uint32_t kToneDisconnect2 = 17;
constexpr uint32_t kToneCng = 18;
constexpr uint32_t kToneCed = 19;

constexpr uint32_t kDefaultNoRingBackMs = 4000;

// Version words: company << 16 | version.
constexpr uint32_t kVersion1 = 1;
constexpr uint32_t kVersionCompany1 = 0x10001;
constexpr uint32_t kVersionCompany2 = 0x20002;
constexpr uint32_t kExtensionBit = 0x10000;
constexpr uint32_t kBeepBit = 0x20000;

// The provider's DSP kinds (TSDI_StartSystem).
constexpr uint32_t kDspKindVoiceBoards = 1;
constexpr uint32_t kDspKindOutside = 2;

constexpr uint32_t kLastIntegration = 7;

// Registry names.
constexpr std::string_view kValueName = "DeviceConfiguration";
constexpr std::string_view kVersionValueName = "Company/Version";
// "Software\Tessaro Labs, Inc.\Telephony\Provider<id>" and its "LineDevice<index>" subkey.
std::string providerKeyPath(uint32_t providerId);
std::string lineKeyPath(uint32_t providerId, uint32_t lineIndex);

// The versions a DSP kind takes (supported and valid for it).
bool versionFitsKind(uint32_t version, uint32_t dspKind);

} // namespace devconfig

// The board section's and the call section's values (offsets 20-28 and 40-56) as stored: times
// in units of 10 ms, counts and the call-analysis switch as they are.
struct BoardSection {
    uint32_t pauseTime = 0;
    uint32_t dtmfDigitLength = 0;
    uint32_t interdigitDelay = 0;
};
struct CallSection {
    uint32_t ringsNoAnswer = 0;
    uint32_t ringsReported = 0;
    uint32_t antiTalkOff = 0;
    uint32_t debounce = 0;
    uint32_t callAnalysis = 0;
};

// One tone-list element: the 40-byte entry as ten words, and the beep's two amplitudes (0 for
// real tones).
struct ToneElement {
    std::array<uint32_t, 10> words{};
    int32_t amplitude1 = 0;
    int32_t amplitude2 = 0;
    uint32_t type() const { return words[0]; }
};

// One button-list element: the 32-byte entry as stored.
struct ButtonElement {
    std::array<uint8_t, devconfig::kButtonEntrySize> entry{};
    uint32_t type() const;
    uint32_t keyIndex() const;
    uint32_t keyFunction() const;
    // At most 10 characters, up to the first NUL.
    std::u16string text() const;
};

class CDevConfig {
public:
    using LogSink = std::function<void(const std::string&)>;

    // blockSize nonzero: a zeroed block of that size for the caller to fill. dspKind 1 or 2 (0: the
    // UI before it knows), version the object's version word.
    CDevConfig(uint32_t blockSize, uint32_t dspKind, uint32_t version, LogSink log = {});
    ~CDevConfig();
    CDevConfig(const CDevConfig&) = delete;
    CDevConfig& operator=(const CDevConfig&) = delete;

    // Takes a stored value as the block: refused (0) under 196 bytes; offset 0 becomes the
    // number of bytes held. The caller verifies it next.
    int ReadStored(std::span<const uint8_t> stored);

    uint32_t GetSize() const;
    bool IsOpen() const { return m_open; }
    bool HasBlock() const { return !m_block.empty(); }
    // The bytes held (empty without a block).
    std::span<const uint8_t> Block() const { return m_block; }
    // The stored form: the first total-size bytes (all held bytes when the total is larger).
    std::vector<uint8_t> StoredBytes() const;
    uint32_t Version() const { return m_version; }
    uint32_t DspKind() const { return m_dspKind; }
    // The configuration UI learns the kind from the records it reads (the provider knows it from
    // the start and never changes it).
    void SetDspKind(uint32_t dspKind) { m_dspKind = dspKind; }

    // Header words and texts of the held block (0 / empty when outside it).
    uint32_t Word(size_t offset) const;
    void SetWord(size_t offset, uint32_t value);
    std::u16string Text(size_t offset, size_t chars) const;
    void SetText(size_t offset, size_t fieldChars, size_t writeChars, std::u16string_view text);
    std::u16string Station() const { return Text(devconfig::kStation, devconfig::kStationChars); }
    // The no-ring-back time-out in milliseconds, 0 read as 4000.
    uint32_t NoRingBackTimeoutMs() const;

    int SetBlock(std::vector<uint8_t> block);
    int Grow(uint32_t size);
    int Open();
    int Close(int writeBack);

    // Entry i inside the block, or null past its count or outside the bytes held.
    const uint8_t* GetButtonEntry(uint32_t index) const;
    const uint8_t* GetToneEntry(uint32_t index) const;
    ButtonElement* GetButtonElement(size_t index);
    ToneElement* GetToneElement(size_t index);
    size_t ButtonElementCount() const { return m_buttons.size(); }
    size_t ToneElementCount() const { return m_tones.size(); }
    ButtonElement* FindButton(uint32_t keyIndex);
    ToneElement* FindTone(uint32_t type);
    uint32_t CountButtons(uint32_t keyFunction) const;
    uint32_t CountTones(uint32_t type) const;

    int AddButton(uint32_t keyIndex, uint32_t keyFunction, std::u16string_view text = {});
    int AddButtonEntry(std::span<const uint8_t, devconfig::kButtonEntrySize> entry);
    int AddToneEntry(std::span<const uint8_t, devconfig::kToneEntrySize> entry);
    int AddTone(uint32_t type, uint32_t frequency1, uint32_t frequency2, uint32_t onTime, uint32_t offTime,
                uint32_t repetitions, uint32_t deviation1, uint32_t deviation2, uint32_t deviation3,
                uint32_t deviation4);
    int AddBeep();
    int RemoveButton(size_t position);
    int RemoveTone(size_t position);
    void RemoveToneByType(uint32_t type);

    int Verify();
    int UseDefault(uint32_t integration);
    // The default tones into the held record: opens, then the tone list becomes the header's beep
    // and Disconnect 1 and 2 (versions with the extension bit: no tone at all), packed.
    int DefaultTones();
    // The default keys of an integration into the held record: opens, empties the button list,
    // adds the integration's keys and packs (an integration above 7 leaves it open, no buttons).
    int DefaultKeys(uint32_t integration);
    // The default station section of an integration (type, station "100", no-ring-back time-out,
    // message-waiting codes) written into `section`, the 92 bytes at offset 60 of a record; the
    // held record is not touched.
    static void DefaultStationSection(uint32_t integration, std::span<uint8_t, 92> section);
    // The board and call sections UseDefault writes for a DSP kind (1 or 2; other kinds: zeros).
    static BoardSection defaultBoardSection(uint32_t dspKind);
    static CallSection defaultCallSection(uint32_t dspKind);
    int SelectVersion(uint32_t version);
    uint32_t FindVersion(uint32_t lowest, uint32_t highest) const;

    static constexpr std::array<uint32_t, 3> kSupportedVersions{devconfig::kVersion1, devconfig::kVersionCompany1,
                                                                devconfig::kVersionCompany2};

private:
    template<typename... Ts>
    void log(std::string_view format, const Ts&... args) const
    {
        if (m_log)
            m_log(platform::base::formatText(format, args...));
    }
    bool beepReading() const;
    bool extensionReading() const;
    bool requireOpen() const;
    bool entryFits(size_t offsetWord, size_t countWord, size_t entrySize, uint32_t index) const;
    bool layoutFits(size_t offsetWord, size_t countWord, size_t entrySize) const;
    int writeBack();
    int addDefaultButtons(uint32_t integration);

    std::vector<uint8_t> m_block;
    std::vector<std::unique_ptr<ButtonElement>> m_buttons;
    std::vector<std::unique_ptr<ToneElement>> m_tones;
    bool m_open = false;
    uint32_t m_dspKind;
    uint32_t m_version;
    LogSink m_log;
};

} // namespace tsp::provider
