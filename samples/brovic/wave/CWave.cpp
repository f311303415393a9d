/*
 * Keeps a sound as a wave format and a list of blocks, which come from create, a file or resource,
 * a recorder or an archive, and which a player or sample() then uses. The file and resource loads
 * both end in loadFromStream, which does the parsing. Players and recorders report back through
 * playbackEnded and blockRecorded, and these pass the news to a single target that play and record
 * share, so the later call replaces it. A self-deleting wave lives by its reference count and goes
 * with the last reference, but not while a device message is still being handled.
 */
#include "samples/brovic/wave/CWave.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <limits>

#include "platform/base/Format.h"
#include "samples/brovic/wave/CWavePlayer.h"
#include "samples/brovic/wave/CWaveRecorder.h"
#include "samples/brovic/wave/WaveTrace.h"
#include "samples/brovic/wave/WaveWindow.h"

namespace brovic {

namespace wave = platform::wave;

namespace {

constexpr uint32_t kNewRate = 11025;
constexpr uint16_t kNewBits = 8;

// Applies to create alone; loaded files and archives may have other rates.
bool isCreateRate(uint32_t rate)
{
    return rate == 11025 || rate == 22050 || rate == 44100;
}

std::string formatted(const char* format, int value)
{
    return platform::base::formatText(format, value);
}

// Without a message service the failure is still told by the caller's return value.
void showBox(const WaveUi& ui, const char* text)
{
    if (ui.messages)
        ui.messages->show(ui.window, text, "", platform::ui::Icon::None, platform::ui::Buttons::Ok);
}

} // namespace

CWaveNotify::~CWaveNotify() = default;
// Both notifications do nothing by default, so a target overrides just the one it wants.
void CWaveNotify::newData(CWave&, CWaveBlock&) {}
void CWaveNotify::endPlayback(CWave&) {}

// m_self is a token that dies with the wave: posted work holds it weakly and can tell whether the
// wave still exists.
CWave::CWave(WaveOwner& owner, bool selfDeleting)
    : m_owner(owner), m_selfDeleting(selfDeleting), m_self(std::make_shared<CWave*>(this))
{
    m_format = wave::pcmFormat(kNewRate, kNewBits);
    if (m_selfDeleting)
        m_owner.adopt(this);
}

CWave::~CWave()
{
    // Set before anything else, because stopping the devices can call back into this wave. With
    // the flag up, release does not delete a second time and no target is told.
    m_destroying = true;
    if (m_selfDeleting)
        m_owner.forget(this);
    // A wave that still plays or records is stopped first; its devices go with it.
    stop();
    m_player.reset();
    m_recorder.reset();
    // Freed last, once the devices that may have had blocks queued are gone.
    m_blocks.removeAll();
}

bool CWave::create(uint32_t samples)
{
    const uint32_t rate = m_format.samplesPerSec;
    const uint16_t bits = m_format.bitsPerSample;
    // Both checks come before the old blocks are dropped, so a refused format leaves the wave as
    // it was; running out of memory further down does not.
    if (!isCreateRate(rate)) {
        waveTrace(formatted("Invalid sample rate: %d", static_cast<int>(rate)));
        return false;
    }
    if (bits != 8 && bits != 16) {
        waveTrace(formatted("Invalid sample size: %d", bits));
        return false;
    }
    m_blocks.removeAll();
    if (samples > 0) {
        // Computed in 64 bits: 16 * samples would wrap in 32 bits from 268435456 samples on. A
        // result too large for a block's 32-bit size leaves block null and ends in the same
        // failure as a failed allocation.
        const uint64_t bytes = uint64_t{bits} * samples / 8;
        std::unique_ptr<CWaveBlock> block;
        if (bytes <= std::numeric_limits<uint32_t>::max())
            block = std::make_unique<CWaveBlock>(static_cast<uint32_t>(bytes));
        if (!block || !block->hasData()) {
            waveTrace("Out of memory for samples");
            return false;
        }
        block->setSamples(samples);
        m_blocks.append(std::move(block));
    }
    // Rebuilds the derived fields, so block alignment and byte rate agree with rate and bits
    // whatever setFormat was given.
    m_format = wave::pcmFormat(rate, bits);
    return true;
}

// An empty path means ask the user. Cancelling, or having no file service, returns false without a
// box, as nothing went wrong that needs explaining.
bool CWave::load(const std::string& path, const WaveUi& ui)
{
    std::string file = path;
    if (file.empty()) {
        if (!ui.files)
            return false;
        platform::ui::FileRequest request;
        request.filter = kFileFilter;
        request.mustExist = true;
        auto chosen = ui.files->open(ui.window, request);
        if (!chosen || chosen->empty())
            return false;
        file = *chosen;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        showBox(ui, "Failed to open file");
        return false;
    }
    const bool loaded = loadFromFile(fd);
    ::close(fd);
    if (!loaded)
        showBox(ui, "Failed to load file");
    return loaded;
}

// The descriptor stays the caller's, who closes it after success and failure alike.
bool CWave::loadFromFile(int fd)
{
    auto reader = wave::RiffReader::overDescriptor(fd);
    if (!reader.ok()) {
        waveTrace("mmioOpen failed");
        return false;
    }
    return loadFromStream(reader.value());
}

bool CWave::loadResource(unsigned id)
{
    QFile resource(QStringLiteral(":/WAVE/%1").arg(id));
    if (id == 0 || !resource.exists()) {
        waveTrace("WAVE resource not found");
        return false;
    }
    if (!resource.open(QIODevice::ReadOnly)) {
        waveTrace("Failed to load WAVE resource");
        return false;
    }
    // Has to stay in scope until the load is done, since the reader works on these bytes through a
    // span.
    const QByteArray bytes = resource.readAll();
    auto reader = wave::RiffReader::overMemory(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    return loadFromStream(reader);
}

bool CWave::loadFromStream(wave::RiffReader& reader)
{
    // Cleared before the first check, so a refused input leaves no blocks. The format changes only
    // once the fmt chunk is accepted; if the data then comes short, the new format and the blocks
    // read so far remain.
    m_blocks.removeAll();
    wave::RiffReader::Chunk riff, fmt, data;
    if (!reader.descend(riff, nullptr, wave::RiffReader::Find::Riff, wave::kWaveForm)) {
        waveTrace("Not a RIFF or WAVE file");
        return false;
    }
    if (!reader.descend(fmt, &riff, wave::RiffReader::Find::Chunk, wave::kFmtId)) {
        waveTrace("No fmt chunk in file");
        return false;
    }
    // The format is the chunk's first 16 bytes; a longer chunk's extra bytes are skipped.
    uint8_t fmtBytes[wave::kWaveFormatBytes];
    if (fmt.size < sizeof fmtBytes || reader.read(fmtBytes, sizeof fmtBytes) != sizeof fmtBytes) {
        waveTrace("Failed to read fmt chunk");
        return false;
    }
    // Moves past the rest of the fmt chunk, so the search for data starts at a chunk header and
    // not among extra format bytes.
    reader.ascend(fmt);
    if (!reader.descend(data, &riff, wave::RiffReader::Find::Chunk, wave::kDataId)) {
        waveTrace("No data chunk in file");
        return false;
    }
    platform::base::ByteReader in(fmtBytes, sizeof fmtBytes);
    wave::WaveFormat format;
    format.formatTag = in.u16();
    format.channels = in.u16();
    format.samplesPerSec = in.u32();
    format.avgBytesPerSec = in.u32();
    format.blockAlign = in.u16();
    format.bitsPerSample = in.u16();
    // Samples are counted by whole bytes.
    if (format.bitsPerSample < 8) {
        waveTrace(formatted("Invalid sample size: %d", format.bitsPerSample));
        return false;
    }
    m_format = format;
    const uint32_t bytesPerSample = format.bitsPerSample / 8;
    // 20000 bytes become blocks of 8192, 8192 and 3616; an empty data chunk gives no block and
    // still succeeds.
    for (uint32_t left = data.size; left > 0;) {
        const uint32_t piece = left < kLoadPieceBytes ? left : kLoadPieceBytes;
        auto block = std::make_unique<CWaveBlock>(piece);
        if (!block->hasData()) {
            waveTrace("No mem for data");
            return false;
        }
        if (reader.read(block->data(), piece) != piece) {
            waveTrace("Failed to read data chunk");
            return false;
        }
        // Rounds down, so an odd last byte of 16-bit data stays in the block but is not counted.
        block->setSamples(piece / bytesPerSample);
        m_blocks.append(std::move(block));
        left -= piece;
    }
    return true;
}

uint64_t CWave::numSamples() const
{
    uint64_t samples = 0;
    for (const auto& block : m_blocks)
        samples += block->samples();
    return samples;
}

// Returns a value on the 16-bit scale for both sizes, and 0 past the end. Whole blocks are skipped
// by their sample counts: with 16-bit blocks of 4096 and 404 samples, position 4100 is sample 4 of
// the second, at byte offset 8.
int CWave::sample(uint64_t position) const
{
    const uint16_t bits = m_format.bitsPerSample;
    if (bits != 8 && bits != 16)
        return 0;
    for (const auto& block : m_blocks) {
        if (position >= block->samples()) {
            position -= block->samples();
            continue;
        }
        // A block's count may claim more than its bytes hold (an archive says what it likes).
        const uint64_t offset = position * (bits / 8);
        if (offset + bits / 8 > block->size())
            return 0;
        const uint8_t* at = block->data() + offset;
        if (bits == 8)
            return (int(at[0]) - 128) * 256;
        return static_cast<int16_t>(uint16_t(at[0]) | uint16_t(at[1]) << 8);
    }
    return 0;
}

bool CWave::play(std::unique_ptr<CWavePlayer> player, CWaveNotify* target)
{
    // A given player replaces the current one; without one the last player is used again, and the
    // first such call makes one for the mapper.
    if (player)
        m_player = std::move(player);
    else if (!m_player)
        m_player = std::make_unique<CWavePlayer>(m_owner, wave::kWaveMapper);
    m_target = target;
    // Keeps the wave alive while the player works on it. If playing fails, giving this reference
    // back is what deletes the wave, so the result is held in a local.
    if (m_selfDeleting)
        addRef();
    const bool played = m_player->play(*this);
    if (m_selfDeleting)
        release(); // the wave may be gone from here on
    return played;
}

bool CWave::record(std::unique_ptr<CWaveRecorder> recorder, uint32_t bufferSize, CWaveNotify* target)
{
    if (!recorder)
        return false;
    m_recorder = std::move(recorder);
    m_target = target;
    return m_recorder->record(*this, bufferSize);
}

void CWave::stop()
{
    if (m_player)
        m_player->reset();
    if (m_recorder)
        m_recorder->reset();
    // Cleared after the resets: blocks reported later, from the owner's loop, reach no target.
    m_target = nullptr;
}

void CWave::addRef()
{
    if (m_references < kMaxReferences)
        ++m_references;
}

void CWave::release()
{
    if (m_references > 0)
        --m_references;
    // A wave that is not self-deleting just keeps count, and one already in its destructor must
    // not be deleted again.
    if (m_references != 0 || !m_selfDeleting || m_destroying)
        return;
    if (!WaveWindow::inNotification()) {
        delete this;
        return;
    }
    // Inside a device's message the player and its window are still at work: the wave goes
    // once that message has returned.
    m_owner.post([alive = std::weak_ptr<CWave*>(m_self)] {
        // The wave may have been deleted before this runs, which the expired token shows, or may
        // have been played again, which the count shows. With two of these posted, the second
        // finds the token expired.
        if (auto wave = alive.lock())
            if ((*wave)->m_references == 0)
                delete *wave;
    });
}

void CWave::playbackEnded()
{
    if (m_blocksInPlay > 0)
        --m_blocksInPlay;
    // Of three blocks, the first two just lower the count; the last one ends the playback.
    if (m_destroying || m_blocksInPlay != 0)
        return;
    // The target comes before the release, because the release can delete the wave.
    if (m_target)
        m_target->endPlayback(*this);
    if (m_selfDeleting)
        release();
}

void CWave::blockRecorded(std::unique_ptr<CWaveBlock> block)
{
    if (m_destroying)
        return;
    m_format.formatTag = wave::kFormatPcm;
    // The block joins the list before the target hears of it, so numSamples already includes it.
    // The list owns it; the target gets a reference.
    CWaveBlock& added = m_blocks.append(std::move(block));
    if (m_target)
        m_target->newData(*this, added);
}

// The field order is the archive format and has to match deserialize exactly.
void CWave::serialize(platform::base::ByteWriter& out) const
{
    out.u32(kSchema);
    out.u16(m_format.formatTag).u16(m_format.channels).u32(m_format.samplesPerSec).u32(m_format.avgBytesPerSec);
    out.u16(m_format.blockAlign).u16(m_format.bitsPerSample);
    m_blocks.serialize(out);
}

bool CWave::deserialize(platform::base::ByteReader& in)
{
    const uint32_t schema = in.u32();
    wave::WaveFormat format;
    format.formatTag = in.u16();
    format.channels = in.u16();
    format.samplesPerSec = in.u32();
    format.avgBytesPerSec = in.u32();
    format.blockAlign = in.u16();
    format.bitsPerSample = in.u16();
    // One check covers all the reads above, so a short header or another schema leaves the wave
    // untouched. If the block list fails afterwards, the new format is already in place.
    if (!in.ok() || schema != kSchema)
        return false;
    m_format = format;
    return m_blocks.deserialize(in);
}

} // namespace brovic
