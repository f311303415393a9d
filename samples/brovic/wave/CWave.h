#pragma once

// A sound in memory as a list of sample blocks: made empty, loaded from a RIFF WAVE file or a
// WAVE resource, played on a wave-out device and recorded into from a wave-in device. A
// self-deleting wave lives while references are held on it (play holds one while it queues the
// blocks, the player one until the last block has been played) and deletes itself, its blocks
// and its devices when the last is dropped.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/ui/Services.h"
#include "platform/wave/Riff.h"
#include "platform/wave/Wave.h"
#include "samples/brovic/wave/CWaveBlock.h"

namespace brovic {

class CWave;
class CWavePlayer;
class CWaveRecorder;
class WaveOwner;

// Told when a block has been recorded and when playback has ended.
class CWaveNotify {
public:
    virtual ~CWaveNotify();
    virtual void newData(CWave& wave, CWaveBlock& block);
    virtual void endPlayback(CWave& wave);
};

// Where a load that asks for its file shows its dialog and boxes.
struct WaveUi {
    platform::ui::MessageService* messages = nullptr;
    platform::ui::FileDialogService* files = nullptr;
    platform::ui::Owner window = nullptr;
};

class CWave {
public:
    static constexpr const char* kClassName = "CWave";
    static constexpr uint32_t kSchema = 0;
    static constexpr int kMaxReferences = 1000;
    // The largest piece of a data chunk one block holds.
    static constexpr uint32_t kLoadPieceBytes = 8192;
    static constexpr const char* kFileFilter = "Wave files (*.WAV)|*.WAV|All files (*.*)|*.*||";

    // A self-deleting wave must be made with new.
    explicit CWave(WaveOwner& owner, bool selfDeleting = false);
    ~CWave();
    CWave(const CWave&) = delete;
    CWave& operator=(const CWave&) = delete;

    // Empties the wave and gives it one block of `samples` samples at its rate and size.
    bool create(uint32_t samples);
    // From the file at `path`; an empty path asks for one (a cancelled dialog answers false).
    bool load(const std::string& path, const WaveUi& ui);
    // From a file open for reading, which stays open.
    bool loadFromFile(int fd);
    // From the program's WAVE resource `id` (":/WAVE/<id>").
    bool loadResource(unsigned id);
    bool loadFromStream(platform::wave::RiffReader& reader);

    uint64_t numSamples() const;
    // The sample at `position` as a 16-bit value; 0 past the end or for other sizes.
    int sample(uint64_t position) const;

    // Plays on `player` (which the wave then owns), or on the wave mapper when none is given.
    bool play(std::unique_ptr<CWavePlayer> player = nullptr, CWaveNotify* target = nullptr);
    // Records into the wave through `recorder` (which the wave then owns).
    bool record(std::unique_ptr<CWaveRecorder> recorder, uint32_t bufferSize, CWaveNotify* target);
    // Resets the player and the recorder and forgets the notification target.
    void stop();

    void addRef();
    void release();
    int references() const { return m_references; }
    bool selfDeleting() const { return m_selfDeleting; }

    // Used by the devices: a played block has come back; a recorded one is to be appended.
    void playbackEnded();
    void blockInPlay() { ++m_blocksInPlay; }
    void blockNotInPlay() { m_blocksInPlay -= m_blocksInPlay > 0 ? 1 : 0; }
    void blockRecorded(std::unique_ptr<CWaveBlock> block);
    int blocksInPlay() const { return m_blocksInPlay; }

    const platform::wave::WaveFormat& format() const { return m_format; }
    void setFormat(const platform::wave::WaveFormat& format) { m_format = format; }
    CWaveBlockList& blocks() { return m_blocks; }
    const CWaveBlockList& blocks() const { return m_blocks; }
    CWavePlayer* player() const { return m_player.get(); }
    CWaveRecorder* recorder() const { return m_recorder.get(); }
    WaveOwner& owner() const { return m_owner; }

    // The archive form: u32 schema, the 16-byte format, then the block list's form.
    void serialize(platform::base::ByteWriter& out) const;
    // False when the bytes are not a wave's form (what was read so far stays).
    bool deserialize(platform::base::ByteReader& in);

private:
    WaveOwner& m_owner;
    platform::wave::WaveFormat m_format;
    CWaveBlockList m_blocks;
    std::unique_ptr<CWavePlayer> m_player;
    std::unique_ptr<CWaveRecorder> m_recorder;
    int m_references = 0;
    bool m_selfDeleting;
    int m_blocksInPlay = 0;
    CWaveNotify* m_target = nullptr;
    bool m_destroying = false;
    // Lets a deletion posted to the owner thread see whether the wave is still there.
    std::shared_ptr<CWave*> m_self;
};

} // namespace brovic
