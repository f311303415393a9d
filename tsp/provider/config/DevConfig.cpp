/*
 * Keeps a configuration record as one byte block, a fixed header plus a tone table and a button
 * table, and edits the two tables as lists of separate elements. ReadStored or UseDefault fills
 * the block, Open unpacks the tables into m_tones and m_buttons, the add and remove methods change
 * those lists while m_open is set, and Close(1) packs them back; Close(0) throws the lists away.
 * Header fields are read and written straight in the block through Word, SetWord, Text and
 * SetText. Verify and StoredBytes also look at the block alone, so list changes don't show there
 * until Close(1). m_version decides whether the header's section 4 words are read as a beep, which
 * then travels through the tone list as an extra element.
 */
#include "tsp/provider/config/DevConfig.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ByteReader.h"

namespace tsp::provider {

using namespace devconfig;

namespace devconfig {

std::string providerKeyPath(uint32_t providerId)
{
    return "Software\\Tessaro Labs, Inc.\\Telephony\\Provider" + std::to_string(providerId);
}

std::string lineKeyPath(uint32_t providerId, uint32_t lineIndex)
{
    return providerKeyPath(providerId) + "\\LineDevice" + std::to_string(lineIndex);
}

// A version must first be in the supported list, then suit the board kind. Voice boards take
// kVersion1, anything below the extension bit, or anything with the beep bit; the outside kind
// needs the extension bit. A listed version with both bits therefore fits both kinds, and an
// unknown kind fits none.
bool versionFitsKind(uint32_t version, uint32_t dspKind)
{
    if (std::find(CDevConfig::kSupportedVersions.begin(), CDevConfig::kSupportedVersions.end(), version) ==
        CDevConfig::kSupportedVersions.end())
        return false;
    switch (dspKind) {
    case kDspKindVoiceBoards: return version == kVersion1 || version < kExtensionBit || (version & kBeepBit);
    case kDspKindOutside: return (version & kExtensionBit) != 0;
    default: return false;
    }
}

} // namespace devconfig

namespace {

// Builds the value byte by byte, lowest first, so the stored format doesn't depend on the host's
// byte order or on alignment. Each byte is widened before its shift, since a top byte of 0x80 or
// more shifted as an int would reach the sign bit. Bytes F6 FF FF FF give 0xFFFFFFF6.
uint32_t loadU32(const uint8_t* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

void storeU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A text field read up to its first NUL or its full width, whichever comes first.
std::u16string loadText(const uint8_t* at, size_t chars)
{
    std::u16string text;
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = static_cast<char16_t>(at[2 * i] | at[2 * i + 1] << 8);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

// A text field written with at most writeChars characters and zero-filled to its width.
void storeText(uint8_t* at, size_t fieldChars, size_t writeChars, std::u16string_view text)
{
    std::memset(at, 0, 2 * fieldChars);
    // The fieldChars - 1 limit leaves at least one NUL in the field even when writeChars is
    // larger. It needs a field of one character or more, because zero would wrap around. Longer
    // text is cut without notice.
    const size_t n = std::min({text.size(), writeChars, fieldChars - 1});
    for (size_t i = 0; i < n; ++i) {
        at[2 * i] = static_cast<uint8_t>(text[i]);
        at[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

} // namespace

uint32_t ButtonElement::type() const { return loadU32(entry.data()); }
uint32_t ButtonElement::keyIndex() const { return loadU32(entry.data() + 4); }
uint32_t ButtonElement::keyFunction() const { return loadU32(entry.data() + 8); }
std::u16string ButtonElement::text() const { return loadText(entry.data() + kButtonText, kButtonTextChars); }

// A nonzero size gives a zero-filled block whose header words, the allocated size among them, all
// read 0. Size 0 leaves the block empty, and Open, Verify and Close(1) then return 0 until a
// record is read or made.
CDevConfig::CDevConfig(uint32_t blockSize, uint32_t dspKind, uint32_t version, LogSink log)
    : m_dspKind(dspKind), m_version(version), m_log(std::move(log))
{
    if (blockSize != 0)
        m_block.assign(blockSize, 0);
}

CDevConfig::~CDevConfig() = default;

// Takes its own copy of the bytes and replaces the held block, dropping any unpacked elements. A
// refused value leaves the block and the lists as they were. Nothing is unpacked or checked
// further here; that is left to Open and Verify.
int CDevConfig::ReadStored(std::span<const uint8_t> stored)
{
    // A value without the whole header cannot be a record; one held in full keeps offset 0 honest,
    // since packing and growing copy by it.
    if (stored.size() < kHeaderSize || stored.size() > UINT32_MAX) {
        log("Stored cfg. too small [%ld]", static_cast<uint32_t>(std::min<size_t>(stored.size(), UINT32_MAX)));
        return 0;
    }
    std::vector<uint8_t> block(stored.begin(), stored.end());
    // The saved allocated size may differ from the number of bytes that came back, so it is
    // overwritten with the real length before Grow or writeBack relies on it.
    storeU32(block.data() + kAllocatedSize, static_cast<uint32_t>(block.size()));
    return SetBlock(std::move(block));
}

uint32_t CDevConfig::GetSize() const { return Word(kTotalSize); }

// Cuts the block at its total size. After entries are removed, writeBack lowers that word but
// doesn't shrink the block, so the tail holds stale bytes that must not be stored. The clamp
// covers a total larger than the block, and an empty block gives an empty result.
std::vector<uint8_t> CDevConfig::StoredBytes() const
{
    const size_t total = std::min<size_t>(Word(kTotalSize), m_block.size());
    return {m_block.begin(), m_block.begin() + static_cast<ptrdiff_t>(total)};
}

// An offset outside the block reads as 0, which is also what an unset field gives, so callers
// can't tell the two apart. This lets the other methods read header words of an empty block
// without a check of their own. SetWord likewise drops a write that doesn't fit.
uint32_t CDevConfig::Word(size_t offset) const
{
    if (!platform::base::rangeFits(offset, 4, m_block.size()))
        return 0;
    return loadU32(m_block.data() + offset);
}

void CDevConfig::SetWord(size_t offset, uint32_t value)
{
    if (platform::base::rangeFits(offset, 4, m_block.size()))
        storeU32(m_block.data() + offset, value);
}

std::u16string CDevConfig::Text(size_t offset, size_t chars) const
{
    if (!platform::base::rangeFits(offset, 2 * chars, m_block.size()))
        return {};
    return loadText(m_block.data() + offset, chars);
}

void CDevConfig::SetText(size_t offset, size_t fieldChars, size_t writeChars, std::u16string_view text)
{
    if (platform::base::rangeFits(offset, 2 * fieldChars, m_block.size()))
        storeText(m_block.data() + offset, fieldChars, writeChars, text);
}

// Zero in the record means not set, so the default stands in for it; the block itself isn't
// changed.
uint32_t CDevConfig::NoRingBackTimeoutMs() const
{
    const uint32_t value = Word(kNoRingBackTimeout);
    return value == 0 ? kDefaultNoRingBackMs : value;
}

int CDevConfig::SetBlock(std::vector<uint8_t> block)
{
    // The elements were unpacked from the old block, so they go first; otherwise a later Close(1)
    // would pack them into the new one.
    if (!Close(0))
        return 0;
    log("Deleting 0x%lx", static_cast<uint32_t>(m_block.size()));
    m_block = std::move(block);
    return 1;
}

// Replaces the block with a zero-filled one of the given size and copies the old content over. It
// refuses a size below the header or below the total in use, so live entries are not cut off.
// Pointers from GetButtonEntry and GetToneEntry point into the old block and are invalid
// afterwards.
int CDevConfig::Grow(uint32_t size)
{
    if (size < kHeaderSize || (!m_block.empty() && size < Word(kTotalSize)))
        return 0;
    std::vector<uint8_t> grown(size, 0);
    // Only what is held is copied, whatever offset 0 claims.
    const size_t keep = std::min<size_t>({m_block.size(), size, m_block.empty() ? 0 : Word(kAllocatedSize)});
    std::copy_n(m_block.begin(), keep, grown.begin());
    m_block = std::move(grown);
    SetWord(kAllocatedSize, size);
    return 1;
}

// Tells whether the section 4 words hold a beep's frequencies and amplitudes. Open and writeBack
// both depend on it, so the answer has to stay the same between them.
bool CDevConfig::beepReading() const { return m_version == kVersion1 || (m_version & kBeepBit) != 0; }
bool CDevConfig::extensionReading() const { return (m_version & kExtensionBit) != 0; }

bool CDevConfig::requireOpen() const
{
    if (!m_open)
        log("Error - Open CFG first.");
    return m_open;
}

// The index is checked against the stored count and the entry's last byte against the block's end.
// The sum is done in 64 bits because a large stored offset, such as 0xFFFFFFF0, would wrap in 32
// bits and seem to fit.
bool CDevConfig::entryFits(size_t offsetWord, size_t countWord, size_t entrySize, uint32_t index) const
{
    if (m_block.empty() || index >= Word(countWord))
        return false;
    const uint64_t start = uint64_t{Word(offsetWord)} + uint64_t{entrySize} * index;
    return start + entrySize <= m_block.size();
}

// Checks a whole table at once. An empty table must still have its offset inside the block or
// exactly at its end: a fresh default record has both offsets at kHeaderSize with a block of that
// size, and passes.
bool CDevConfig::layoutFits(size_t offsetWord, size_t countWord, size_t entrySize) const
{
    const uint64_t end = uint64_t{Word(offsetWord)} + uint64_t{entrySize} * Word(countWord);
    return end <= m_block.size();
}

// Reads the packed block, not the list, so it doesn't see buttons added since Open. The pointer
// belongs to m_block and lasts only until the block is replaced.
const uint8_t* CDevConfig::GetButtonEntry(uint32_t index) const
{
    if (!entryFits(kButtonOffset, kButtonCount, kButtonEntrySize, index))
        return nullptr;
    return m_block.data() + Word(kButtonOffset) + size_t{kButtonEntrySize} * index;
}

const uint8_t* CDevConfig::GetToneEntry(uint32_t index) const
{
    if (!entryFits(kToneOffset, kToneCount, kToneEntrySize, index))
        return nullptr;
    return m_block.data() + Word(kToneOffset) + size_t{kToneEntrySize} * index;
}

// The list keeps ownership. As each element is allocated on its own, adding others doesn't move
// it, but removing it, reopening or Close(0) destroys it.
ButtonElement* CDevConfig::GetButtonElement(size_t index)
{
    return index < m_buttons.size() ? m_buttons[index].get() : nullptr;
}

ToneElement* CDevConfig::GetToneElement(size_t index) { return index < m_tones.size() ? m_tones[index].get() : nullptr; }

// Returns the first match in list order. Adding doesn't check for duplicates, so a second button
// with the same index can exist and stays hidden here.
ButtonElement* CDevConfig::FindButton(uint32_t keyIndex)
{
    for (auto& button : m_buttons)
        if (button->keyIndex() == keyIndex)
            return button.get();
    return nullptr;
}

ToneElement* CDevConfig::FindTone(uint32_t type)
{
    for (auto& tone : m_tones)
        if (tone->type() == type)
            return tone.get();
    return nullptr;
}

uint32_t CDevConfig::CountButtons(uint32_t keyFunction) const
{
    return static_cast<uint32_t>(
        std::count_if(m_buttons.begin(), m_buttons.end(), [&](auto& b) { return b->keyFunction() == keyFunction; }));
}

uint32_t CDevConfig::CountTones(uint32_t type) const
{
    return static_cast<uint32_t>(
        std::count_if(m_tones.begin(), m_tones.end(), [&](auto& t) { return t->type() == type; }));
}

int CDevConfig::AddButton(uint32_t keyIndex, uint32_t keyFunction, std::u16string_view text)
{
    if (!requireOpen())
        return 0;
    auto button = std::make_unique<ButtonElement>();
    storeU32(button->entry.data(), kButtonEntryType);
    storeU32(button->entry.data() + 4, keyIndex);
    storeU32(button->entry.data() + 8, keyFunction);
    storeText(button->entry.data() + kButtonText, kButtonTextChars, kButtonTextWriteChars, text);
    m_buttons.push_back(std::move(button));
    return 1;
}

// Copies the entry whole, including bytes that the accessors don't read, so an unpacked button is
// packed again unchanged.
int CDevConfig::AddButtonEntry(std::span<const uint8_t, kButtonEntrySize> entry)
{
    if (!requireOpen())
        return 0;
    auto button = std::make_unique<ButtonElement>();
    std::copy(entry.begin(), entry.end(), button->entry.begin());
    m_buttons.push_back(std::move(button));
    return 1;
}

int CDevConfig::AddToneEntry(std::span<const uint8_t, kToneEntrySize> entry)
{
    if (!requireOpen())
        return 0;
    auto tone = std::make_unique<ToneElement>();
    for (size_t i = 0; i < tone->words.size(); ++i)
        tone->words[i] = loadU32(entry.data() + 4 * i);
    m_tones.push_back(std::move(tone));
    return 1;
}

int CDevConfig::AddTone(uint32_t type, uint32_t frequency1, uint32_t frequency2, uint32_t onTime, uint32_t offTime,
                        uint32_t repetitions, uint32_t deviation1, uint32_t deviation2, uint32_t deviation3,
                        uint32_t deviation4)
{
    if (!requireOpen())
        return 0;
    auto tone = std::make_unique<ToneElement>();
    tone->words = {type, frequency1, frequency2, onTime, offTime, repetitions, deviation1, deviation2, deviation3,
                   deviation4};
    // A beep goes to the front, and writeBack stores the first beep it finds, so with several in
    // the list the latest one added is kept. Other tones are appended and keep their order.
    if (type == kBeepToneType) {
        // The beep's amplitudes ride in the on and off time arguments.
        tone->amplitude1 = static_cast<int32_t>(onTime);
        tone->amplitude2 = static_cast<int32_t>(offTime);
        tone->words[3] = 0;
        tone->words[4] = 0;
        m_tones.insert(m_tones.begin(), std::move(tone));
    } else {
        m_tones.push_back(std::move(tone));
    }
    return 1;
}

// Makes a beep element from the header's four beep words and puts it first in the tone list. It
// doesn't look for an existing beep, so callers clear the list beforehand. All four words at zero
// mean there is no beep, which counts as success because Open must go on to the stored tones.
int CDevConfig::AddBeep()
{
    if (!requireOpen())
        return 0;
    const uint32_t f1 = Word(kBeepFrequency1), f2 = Word(kBeepFrequency2);
    const uint32_t a1 = Word(kBeepAmplitude1), a2 = Word(kBeepAmplitude2);
    if (f1 == 0 && f2 == 0 && a1 == 0 && a2 == 0) {
        log("No beep.");
        return 1;
    }
    auto beep = std::make_unique<ToneElement>();
    beep->words[0] = kBeepToneType;
    beep->words[1] = f1;
    beep->words[2] = f2;
    // Amplitudes are signed but stored as unsigned words: the default of -10 is held as 0xFFFFFFF6
    // and turns back into -10 here.
    beep->amplitude1 = static_cast<int32_t>(a1);
    beep->amplitude2 = static_cast<int32_t>(a2);
    m_tones.insert(m_tones.begin(), std::move(beep));
    return 1;
}

int CDevConfig::RemoveButton(size_t position)
{
    if (!requireOpen())
        return 0;
    if (position >= m_buttons.size()) {
        log("Bad index: %ld", static_cast<uint32_t>(position));
        return 0;
    }
    m_buttons.erase(m_buttons.begin() + static_cast<ptrdiff_t>(position));
    return 1;
}

// The position counts list elements, not stored entries. With a beep in front, the first stored
// tone is at position 1, and positions after a removed element move down by one.
int CDevConfig::RemoveTone(size_t position)
{
    if (!requireOpen())
        return 0;
    if (position >= m_tones.size()) {
        log("Bad index: %ld", static_cast<uint32_t>(position));
        return 0;
    }
    m_tones.erase(m_tones.begin() + static_cast<ptrdiff_t>(position));
    return 1;
}

// Removes only the first element of that type; finding none is not reported.
void CDevConfig::RemoveToneByType(uint32_t type)
{
    if (!requireOpen())
        return;
    auto it = std::find_if(m_tones.begin(), m_tones.end(), [&](auto& t) { return t->type() == type; });
    if (it != m_tones.end())
        m_tones.erase(it);
}

int CDevConfig::Open()
{
    // The flag goes up before the unpacking because the add methods used below refuse to work on a
    // closed record. Each failure lowers it again, though the lists may then hold the entries read
    // so far.
    m_open = true;
    const auto fail = [this] {
        m_open = false;
        return 0;
    };
    if (m_block.empty())
        return fail();
    m_buttons.clear();
    const uint32_t buttons = Word(kButtonCount);
    for (uint32_t i = 0; i < buttons; ++i) {
        const uint8_t* entry = GetButtonEntry(i);
        if (!entry || !AddButtonEntry(std::span<const uint8_t, kButtonEntrySize>(entry, kButtonEntrySize)))
            return fail();
    }
    m_tones.clear();
    // Since the list has just been cleared, the beep lands at position 0 and the stored tones
    // follow. Two stored tones and a beep thus give three elements, which is why the log shows two
    // counts.
    if (beepReading()) {
        log("Beep:");
        if (!AddBeep())
            return fail();
    }
    const uint32_t tones = Word(kToneCount);
    for (uint32_t i = 0; i < tones; ++i) {
        const uint8_t* entry = GetToneEntry(i);
        if (!entry || !AddToneEntry(std::span<const uint8_t, kToneEntrySize>(entry, kToneEntrySize)))
            return fail();
    }
    log("Tones: tsp:%ld dyn:%ld", tones, static_cast<uint32_t>(m_tones.size()));
    return 1;
}

// Zero discards the lists and always succeeds. Anything else packs them into the block, and the
// elements stay readable afterwards, though changes need a new Open. Packing replaces both tables
// with the lists as they stand, so it must follow an Open: right after SetBlock the lists are
// empty and both tables would be written empty.
int CDevConfig::Close(int writeBack)
{
    if (!writeBack) {
        m_buttons.clear();
        m_tones.clear();
        m_open = false;
        return 1;
    }
    return writeBack ? this->writeBack() : 1;
}

int CDevConfig::writeBack()
{
    if (m_block.empty())
        return 0;
    m_open = true;
    const ToneElement* beep = nullptr;
    if (beepReading()) {
        for (auto& tone : m_tones)
            if (tone->type() == kBeepToneType) {
                beep = tone.get();
                break;
            }
    }
    // Only the elements that become entries count: a list without a beep element keeps all of
    // them, and the header's counts match what is written.
    uint32_t n = 0;
    for (auto& tone : m_tones)
        if (!(beepReading() && tone->type() == kBeepToneType))
            ++n;
    if (beepReading()) {
        // Cleared first so that a beep removed from the list doesn't survive in the header. The
        // next Open then finds four zeros and adds no beep.
        for (size_t at = kBeepFrequency1; at <= kBeepAmplitude2; at += 4)
            SetWord(at, 0);
        if (beep) {
            SetWord(kBeepFrequency1, beep->words[1]);
            SetWord(kBeepFrequency2, beep->words[2]);
            SetWord(kBeepAmplitude1, static_cast<uint32_t>(beep->amplitude1));
            SetWord(kBeepAmplitude2, static_cast<uint32_t>(beep->amplitude2));
        }
    }
    log("%ld Tones!!!", n);
    // Summed in 64 bits so that an oversized list is refused rather than wrapped. Once this
    // passes, the table sizes computed below fit in 32 bits too.
    const uint64_t needed64 = uint64_t{kButtonEntrySize} * m_buttons.size() + uint64_t{kToneEntrySize} * n + kHeaderSize;
    if (needed64 > UINT32_MAX) {
        m_open = false;
        return 0;
    }
    const uint32_t needed = static_cast<uint32_t>(needed64);
    SetWord(kNeededSize, needed);
    // Both the claimed and the real size must be enough: Grow copies by the claim, while the
    // writes below need the real bytes. A block that is already large enough is reused and not
    // shrunk.
    if (Word(kAllocatedSize) < needed || m_block.size() < needed) {
        if (!Grow(needed)) {
            m_open = false;
            return 0;
        }
    }
    const uint32_t buttons = static_cast<uint32_t>(m_buttons.size());
    // Written again because Grow copies no more than the old allocated size claims, which may stop
    // short of this word.
    SetWord(kNeededSize, needed);
    SetWord(kTotalSize, needed);
    SetWord(kToneCount, n);
    SetWord(kToneBytes, kToneEntrySize * n);
    // Tones come straight after the header and buttons straight after the tones. The copy loops
    // below rely on this order, as one running position serves both tables.
    SetWord(kToneOffset, kHeaderSize);
    SetWord(kButtonCount, buttons);
    SetWord(kButtonBytes, kButtonEntrySize * buttons);
    SetWord(kButtonOffset, kHeaderSize + kToneEntrySize * n);
    size_t at = kHeaderSize;
    for (auto& tone : m_tones) {
        if (beepReading() && tone->type() == kBeepToneType)
            continue;
        for (uint32_t word : tone->words) {
            storeU32(m_block.data() + at, word);
            at += 4;
        }
    }
    for (auto& button : m_buttons) {
        std::copy(button->entry.begin(), button->entry.end(), m_block.begin() + static_cast<ptrdiff_t>(at));
        at += kButtonEntrySize;
    }
    m_open = false;
    return 1;
}

// Checks the packed block without needing Open. After the header is known to be there, it carries
// on past each problem so that one call logs them all, and returns 1 only if none of them counts
// as unsound.
int CDevConfig::Verify()
{
    if (m_block.empty())
        return 0;
    bool sound = true;
    if (m_block.size() < kHeaderSize) {
        log("Verifying cfg. bad size [%ld] held", static_cast<uint32_t>(m_block.size()));
        return 0;
    }
    const uint32_t blockVersion = Word(kVersion);
    // A block whose version differs from the selected one is only logged, as long as it fits the
    // board kind.
    if (blockVersion != m_version) {
        log("Cfg. from registry doesn't match. Reg:0x%lx Cfg:0x%lx", m_version, blockVersion);
        if (!versionFitsKind(blockVersion, m_dspKind)) {
            log("Verifying raw cfg. bad config extension [0x%x]", blockVersion);
            sound = false;
        }
    }
    if (!versionFitsKind(m_version, m_dspKind)) {
        log("Verifying cfg. bad config extension [0x%x]", m_version);
        sound = false;
    }
    // Packing and growing copy by offset 0: it may not claim more than the block holds.
    if (Word(kAllocatedSize) > m_block.size()) {
        log("Verifying cfg. bad allocated size [%ld] [%ld] held", Word(kAllocatedSize),
            static_cast<uint32_t>(m_block.size()));
        sound = false;
    }
    const uint64_t computed = uint64_t{kHeaderSize} + Word(kToneBytes) + Word(kButtonBytes);
    // A wrong total is logged but doesn't fail the check; StoredBytes clamps it to the block
    // anyway. The sum is 64-bit because the two byte counts come from the record and could wrap.
    if (Word(kTotalSize) != computed)
        log("Verifying cfg. bad size [%ld] [%ld] wanted", Word(kTotalSize), static_cast<uint32_t>(computed));
    if (Word(kBoardType) != kBoardSection) {
        log("Verifying cfg. bad board [0x%lx]", Word(kBoardType));
        sound = false;
    }
    if (Word(kCallType) != kCallSection) {
        log("Verifying cfg. bad call [0x%lx]", Word(kCallType));
        sound = false;
    }
    if (Word(kSection4Type) != kSection4) {
        log("Verifying cfg. bad Beep/Ext [0x%lx]", Word(kSection4Type));
        sound = false;
    }
    if (Word(kPbxType) != kPbxSection) {
        log("Verifying cfg. bad PBX [0x%lx]", Word(kPbxType));
        sound = false;
    }
    // The entries the counts and offsets name must lie in the block before any is looked at.
    const bool tonesFit = layoutFits(kToneOffset, kToneCount, kToneEntrySize);
    const bool buttonsFit = layoutFits(kButtonOffset, kButtonCount, kButtonEntrySize);
    if (!tonesFit) {
        log("Verifying cfg. bad tone layout [%ld] [0x%lx]", Word(kToneCount), Word(kToneOffset));
        sound = false;
    } else {
        for (uint32_t i = 0; i < Word(kToneCount); ++i) {
            // The layout check has shown that every counted entry lies in the block, so
            // GetToneEntry can't return null here.
            const uint32_t type = loadU32(GetToneEntry(i));
            if (type < kToneDisconnect1 || type > kToneCed) {
                log("Verifying cfg. bad tone %d [0x%lx]", i, type);
                sound = false;
            }
        }
    }
    if (!buttonsFit) {
        log("Verifying cfg. bad button layout [%ld] [0x%lx]", Word(kButtonCount), Word(kButtonOffset));
        sound = false;
    } else {
        for (uint32_t i = 0; i < Word(kButtonCount); ++i) {
            const uint32_t type = loadU32(GetButtonEntry(i));
            if (type != kButtonEntryType) {
                log("Verifying cfg. bad button %d [0x%lx]", i, type);
                sound = false;
            }
        }
    }
    return sound ? 1 : 0;
}

// The caller must keep integration within kLastIntegration, since it indexes the table directly,
// and must have opened the record.
int CDevConfig::addDefaultButtons(uint32_t integration)
{
    struct Key {
        uint32_t index;
        uint32_t function;
        const char16_t* text;
    };
    constexpr uint32_t kConference = 1, kTransfer = 2, kHold = 4, kConnect = 7, kMwiOn = 8, kMwiOff = 9,
                       kCallAppearance = 30;
    // Rows 4 and 6 have no kMwiOn or kMwiOff key; UseDefault writes set and clear codes into the
    // header for exactly these two. Row 0 is empty and adds nothing.
    static const std::vector<Key> kKeys[kLastIntegration + 1] = {
        {},
        {{0, kCallAppearance, u"100"}, {1, kCallAppearance, u"100"}, {8, kMwiOn, nullptr}, {9, kMwiOff, nullptr}},
        {{0, kCallAppearance, u"100"},
         {7, kConference, nullptr},
         {34, kMwiOn, nullptr},
         {256, kHold, nullptr},
         {257, kConnect, nullptr},
         {258, kTransfer, nullptr}},
        {{0, kCallAppearance, u"100"}, {12, kMwiOn, nullptr}, {13, kMwiOff, nullptr}, {14, kTransfer, nullptr}},
        {{0, kCallAppearance, u"100"}},
        {{0, kCallAppearance, u"100"}, {1, kCallAppearance, u"100"}, {8, kMwiOn, nullptr}, {9, kMwiOff, nullptr}},
        {{0, kCallAppearance, u"100"},
         {8, kHold, nullptr},
         {9, kConnect, nullptr},
         {10, kTransfer, nullptr},
         {11, kConference, nullptr}},
        {{0, kCallAppearance, u"100"}, {4, kMwiOn, nullptr}, {5, kMwiOff, nullptr}},
    };
    // A string view can't be built from a null pointer, so keys without text pass an empty view.
    for (const Key& key : kKeys[integration])
        if (!AddButton(key.index, key.function, key.text ? std::u16string_view(key.text) : std::u16string_view()))
            return 0;
    return 1;
}

int CDevConfig::UseDefault(uint32_t integration)
{
    log("UseDefault Integration: 0x%lx", integration);
    if (integration > kLastIntegration) {
        Close(0);
        return 0;
    }
    // A fresh 196-byte record, whatever was held before.
    Close(0);
    // The old block has to go before Grow, which would otherwise refuse a header-sized record when
    // the held total is larger, or carry old header values into the new one.
    m_block.clear();
    if (!Grow(kHeaderSize))
        return 0;
    SetWord(kAllocatedSize, kHeaderSize);
    SetWord(kNeededSize, kHeaderSize);
    SetWord(kTotalSize, kHeaderSize);
    SetWord(kVersion, m_version);
    SetWord(kToneOffset, kHeaderSize);
    SetWord(kButtonOffset, kHeaderSize);
    if (m_dspKind == kDspKindVoiceBoards || m_dspKind == kDspKindOutside) {
        const BoardSection board = defaultBoardSection(m_dspKind);
        const CallSection call = defaultCallSection(m_dspKind);
        SetWord(kBoardType, kBoardSection);
        SetWord(kPauseTime, board.pauseTime);
        SetWord(kDtmfDigitLength, board.dtmfDigitLength);
        SetWord(kInterdigitDelay, board.interdigitDelay);
        SetWord(kCallType, kCallSection);
        SetWord(kRingsNoAnswer, call.ringsNoAnswer);
        SetWord(kRingsReported, call.ringsReported);
        SetWord(kAntiTalkOff, call.antiTalkOff);
        SetWord(kDebounce, call.debounce);
        SetWord(kCallAnalysis, call.callAnalysis);
    }
    // The same header word serves both readings: 6 for an extension version, a frequency of 500
    // for a beep version. The extension is tested first and wins if a version has both bits. This
    // must be done before DefaultTones, whose AddBeep reads these words back.
    if (extensionReading()) {
        SetWord(kSection4Type, kSection4);
        SetWord(kBeepFrequency1, 6);
    } else if (beepReading()) {
        SetWord(kSection4Type, kSection4);
        SetWord(kBeepFrequency1, 500);
        SetWord(kBeepAmplitude1, static_cast<uint32_t>(-10));
    }
    SetWord(kPbxType, kPbxSection);
    SetText(kStation, kStationChars, kStationWriteChars, u"100");
    SetWord(kNoRingBackTimeout, kDefaultNoRingBackMs);
    if (integration == 4) {
        SetText(kMwiSetCode, kCodeChars, kCodeWriteChars, u"#411");
        SetText(kMwiClearCode, kCodeChars, kCodeWriteChars, u"#412");
    } else if (integration == 6) {
        SetText(kMwiSetCode, kCodeChars, kCodeWriteChars, u"#*1");
        SetText(kMwiClearCode, kCodeChars, kCodeWriteChars, u"#*8");
    }
    // Each step opens, fills and packs the record on its own, and the keys step reloads the tones
    // packed by the first. For a beep version with integration 4 the result is the beep in the
    // header, two tone entries, then one button entry.
    if (!DefaultTones())
        return 0;
    return DefaultKeys(integration);
}

int CDevConfig::DefaultTones()
{
    if (!Open())
        return 0;
    // Open has already unpacked a beep if the version has one; clearing it keeps AddBeep from
    // adding a second. An extension version ends up with an empty tone table.
    m_tones.clear();
    if (!extensionReading()) {
        if (!AddBeep() || !AddTone(kToneDisconnect1, 1600, 0, 20000, 0, 0, 0, 0, 0, 0) ||
            !AddTone(kToneDisconnect2, 1600, 0, 20000, 0, 0, 0, 0, 0, 0)) {
            Close(0);
            return 0;
        }
    }
    return Close(1);
}

int CDevConfig::DefaultKeys(uint32_t integration)
{
    if (!Open())
        return 0;
    m_buttons.clear();
    if (integration > kLastIntegration)
        return 0;
    if (!addDefaultButtons(integration)) {
        Close(0);
        return 0;
    }
    return Close(1);
}

BoardSection CDevConfig::defaultBoardSection(uint32_t dspKind)
{
    switch (dspKind) {
    case kDspKindVoiceBoards: return {200, 10, 5};
    case kDspKindOutside: return {200, 0, 0};
    default: return {};
    }
}

CallSection CDevConfig::defaultCallSection(uint32_t dspKind)
{
    switch (dspKind) {
    case kDspKindVoiceBoards: return {4, 0, 5, 0, 1};
    case kDspKindOutside: return {4, 0, 0, 0, 0};
    default: return {};
    }
}

// Fills a standalone copy of the header's last part with the defaults that UseDefault writes, so a
// change to the station, timeout or codes belongs in both. The caller's bytes are all overwritten.
void CDevConfig::DefaultStationSection(uint32_t integration, std::span<uint8_t, 92> section)
{
    std::fill(section.begin(), section.end(), uint8_t{0});
    // Field offsets count from the start of the block while this buffer starts at kPbxType, so
    // that much is taken off.
    const auto at = [&](size_t offset) { return section.data() + (offset - kPbxType); };
    storeU32(at(kPbxType), kPbxSection);
    storeText(at(kStation), kStationChars, kStationWriteChars, u"100");
    storeU32(at(kNoRingBackTimeout), kDefaultNoRingBackMs);
    if (integration == 4) {
        storeText(at(kMwiSetCode), kCodeChars, kCodeWriteChars, u"#411");
        storeText(at(kMwiClearCode), kCodeChars, kCodeWriteChars, u"#412");
    } else if (integration == 6) {
        storeText(at(kMwiSetCode), kCodeChars, kCodeWriteChars, u"#*1");
        storeText(at(kMwiClearCode), kCodeChars, kCodeWriteChars, u"#*8");
    }
}

// Changes only the selected version, not the one in the block, and leaves it alone if the new one
// doesn't fit. Call it while the record is closed: a beep unpacked under a beep version would be
// packed as an ordinary tone entry under one without the beep bit.
int CDevConfig::SelectVersion(uint32_t version)
{
    if (!versionFitsKind(version, m_dspKind))
        return 0;
    m_version = version;
    return 1;
}

// Picks the highest supported version within the inclusive range that fits the board kind,
// whatever the order of the supported list. It returns 0 when none fits, including when lowest is
// above highest.
uint32_t CDevConfig::FindVersion(uint32_t lowest, uint32_t highest) const
{
    uint32_t best = 0;
    for (uint32_t version : kSupportedVersions)
        if (version >= lowest && version <= highest && versionFitsKind(version, m_dspKind))
            best = std::max(best, version);
    return best;
}

} // namespace tsp::provider
