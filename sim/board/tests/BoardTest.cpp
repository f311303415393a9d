/*
 * Drives a simulated board as a host driver would, through its mapped registers, board memory,
 * flash window and configuration space, and checks what the boot code answers. The fixture builds
 * a board and maps its ranges, places command parameters in mailboxes 1 to 3, writes the command
 * code to mailbox 0 and then runs the board's pending work. Boot answers come back as init events
 * in mailboxes 1 to 3, flagged by a doorbell bit that the host clears by writing it back. An
 * unread event holds back the next one, so tests that want a command's answer clear the power-on
 * event first. Faults are injected through the configuration or on the live board, and broken
 * images are made by the image writers.
 */
#include <gtest/gtest.h>

#include "platform/base/ByteReader.h"
#include "sim/board/Board.h"
#include "sim/images/ApplicationImage.h"
#include "sim/images/BootCodeImage.h"
#include "sim/images/LogicImage.h"
#include "sim/pci/ConfigSpace.h"

using namespace sim::board;
using sim::images::BoardKind;
namespace images = sim::images;
namespace kpci = platform::kernel::pci;

namespace {

// Lives in the fixture and is filled through a reference, so a test can still read the counts
// after the frame object has been handed to the board.
struct StartRecord {
    int starts = 0;
    int stops = 0;
    ApplicationStart last;
};

// Stands in for the application: it notes starts and stops and ignores doorbells. It holds a
// reference to the record, so the record must outlive the board that shares this frame.
class RecordingFrame final : public ApplicationFrame {
public:
    explicit RecordingFrame(StartRecord& record) : m_record(record) {}
    void start(LocalBus&, const ApplicationStart& start) override
    {
        ++m_record.starts;
        m_record.last = start;
    }
    void stop() override { ++m_record.stops; }
    void doorbell(uint32_t) override {}

private:
    StartRecord& m_record;
};

class SimBoard : public ::testing::Test {
protected:
    // Builds a fresh board and replaces the earlier mappings, so a test may call it once per case.
    // The power-on event is already posted when this returns. The start and stop counts are not
    // reset here; a test that loops over cases clears them itself.
    void make(BoardKind kind = BoardKind::Kwx, FaultInjection faults = {})
    {
        BoardConfig config;
        config.kind = kind;
        config.faults = faults;
        board = Board::create(config, std::make_shared<RecordingFrame>(frame));
        const auto resources = board->resources();
        // The indices follow the order of the board's resource list: 0 is the register file, 1 the
        // port range, which is not mapped here, 2 board memory and 3 flash.
        regs = board->map(resources[0]);
        memory = board->map(resources[2]);
        flashWindow = board->map(resources[3]);
    }

    // A peek: the doorbell bit stays set, so the event still counts as unread and a later one
    // keeps waiting.
    InitEvent mailboxes()
    {
        return {regs->read32(bridge::kMailbox1), regs->read32(bridge::kMailbox2), regs->read32(bridge::kMailbox3)};
    }
    // The driver's side of an init event: read it, clear the doorbell.
    InitEvent takeInitEvent()
    {
        // Lets queued work post its event first; without this the mailboxes could still hold old
        // values.
        board->runUntilIdle();
        EXPECT_TRUE(regs->read32(bridge::kLocalToPciDoorbell) & bridge::kL2pInitEvent);
        const InitEvent event = mailboxes();
        // Writing the bit as one clears it, which frees the mailboxes for the next queued event.
        // That is why the mailboxes are copied before this write.
        regs->write32(bridge::kLocalToPciDoorbell, bridge::kL2pInitEvent);
        return event;
    }
    uint32_t word(uint32_t address) { return memory->read32(address); }
    void writeBytes(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            memory->write8(address + i, bytes[i]);
    }
    // Mailbox 0 is written last because the code there is what the board acts on, and the
    // parameters have to be in place by then. An unused third parameter goes out as 0, so no value
    // from an earlier command is left behind.
    void command(BootCommand code, uint32_t p1, uint32_t p2, uint32_t p3 = 0)
    {
        regs->write32(bridge::kMailbox1, p1);
        regs->write32(bridge::kMailbox2, p2);
        regs->write32(bridge::kMailbox3, p3);
        regs->write32(bridge::kMailbox0, static_cast<uint32_t>(code));
    }
    // The boot mode goes into mailbox 0 while the reset is held, since the release picks it up.
    // The control register is read and written back so that its other bits survive. The boot
    // itself runs later, when the caller runs the board.
    void reset(BootCommand mode)
    {
        regs->write32(bridge::kControl, regs->read32(bridge::kControl) | bridge::kLocalBusReset);
        regs->write32(bridge::kMailbox0, static_cast<uint32_t>(mode));
        regs->write32(bridge::kControl, regs->read32(bridge::kControl) & ~bridge::kLocalBusReset);
    }
    // Returns the port mask from the answer, where 0 means that the image was refused. The
    // power-on event must have been cleared before, or it would be taken for the answer.
    uint32_t loadLogic(const images::LogicImageSpec& spec, uint32_t selection = 0xFFFFFFFFu)
    {
        const auto image = images::writeLogicImage(spec);
        // The load address comes from the second pointer table entry, 4 bytes in, as a host would
        // find it, so the table must be intact when this runs.
        writeBytes(word(memory::kPointerTable + 4), image);
        command(BootCommand::ProgramFpga, selection, static_cast<uint32_t>(image.size()));
        const InitEvent answer = takeInitEvent();
        EXPECT_EQ(answer.code, init::kPortMask);
        return answer.data1;
    }
    // The parameter packs two values: 5 | (2u << 16) is 0x00020005 and reaches the frame as
    // pbxType 5 and rolmModel 2. Just the first event is taken here, so after a running start the
    // port mask event is left for the caller.
    uint32_t startApplication(const images::ApplicationSpec& spec, uint32_t parameter = 3 | (2u << 16))
    {
        const auto bytes = images::writeApplicationFile(spec);
        // The parsed records point into the byte vector, which therefore has to stay alive until
        // they have been copied to the board.
        const auto file = images::readApplicationFile(bytes);
        EXPECT_TRUE(file.ok());
        for (const auto& record : file.records)
            writeBytes(record.address, {record.data.begin(), record.data.end()});
        command(BootCommand::StartApplication, file.entryPoint, parameter);
        return takeInitEvent().code;
    }

    // Declared ahead of the board and so destroyed after it, which keeps the reference inside the
    // recording frame valid while the fixture is torn down.
    StartRecord frame;
    std::shared_ptr<Board> board;
    std::unique_ptr<platform::kernel::MappedRange> regs, memory, flashWindow;
};

} // namespace

// Checks the state a host finds right after power-on, without running the board first, for both
// board kinds.
TEST_F(SimBoard, PowerOnPostAndLayout)
{
    for (BoardKind kind : {BoardKind::Kwx, BoardKind::Kwmr}) {
        make(kind);
        EXPECT_EQ(mailboxes(), (InitEvent{init::kBootDone, 0, 0}));
        EXPECT_TRUE(regs->read32(bridge::kLocalToPciDoorbell) & bridge::kL2pInitEvent);
        EXPECT_EQ(board->bootState(), BootState::Ready);
        EXPECT_EQ(board->readConfig(kpci::kVendorId, 2), kDefaultVendorId);
        // The device id is the same for both kinds; the subsystem id is what tells them apart.
        EXPECT_EQ(board->readConfig(kpci::kDeviceId, 2), 0x3000u);
        EXPECT_EQ(board->readConfig(kpci::kSubsystemId, 2), static_cast<uint32_t>(kind));

        // Listed in the order of the table entries, each 4 bytes wide, so entry 3 at offset 12 is
        // the flash buffer.
        const uint32_t expected[] = {memory::kHostInterface, memory::kFpgaRegion, memory::kFpgaRegionSize,
                                     memory::kFlashBuffer, memory::kFlashBufferSize, memory::kConfigBlock,
                                     memory::kFactoryBlock};
        for (unsigned i = 0; i < memory::kPointerCount; ++i)
            EXPECT_EQ(word(memory::kPointerTable + 4 * i), expected[i]) << i;
        // The flash test sends its first chunk as 8192 bytes, which has to fit into the buffer.
        EXPECT_GE(memory::kFlashBufferSize, 8192u);
        const bool kwmr = kind == BoardKind::Kwmr;
        EXPECT_EQ(word(memory::kConfigBlock), kwmr ? 8u : 16u);
        // Compares two truth values: the third word must be 6 on a KWMR board and anything but 6
        // on the other kind.
        EXPECT_EQ(word(memory::kConfigBlock + 8) == 6, kwmr);
        // The words the device-interface library hands on as CPLD, NIM low and high, BootMod.
        EXPECT_EQ(word(memory::kConfigBlock + 4), versions::kCpld);
        EXPECT_EQ(word(memory::kConfigBlock + 12), versions::kNimHigh);
        EXPECT_EQ(word(memory::kConfigBlock + 16), versions::kBootMod);
        EXPECT_EQ(word(memory::kConfigBlock + 28), versions::kHardwareRevision);
        EXPECT_EQ(word(memory::kFactoryBlock), serialNumberWord('Q', 'L', 100000));
    }
    // The blocks do not overlap each other nor the application area.
    EXPECT_LE(memory::kConfigBlock + 4 * memory::kConfigWords, memory::kFactoryBlock);
    // Ends are exclusive, so a region may begin exactly where the one before it stops.
    EXPECT_LE(memory::kHostInterface + memory::kHostInterfaceSize, memory::kFpgaRegion);
    EXPECT_LE(memory::kFpgaRegion + memory::kFpgaRegionSize, memory::kFlashBuffer);
    EXPECT_LE(memory::kFlashBuffer + memory::kFlashBufferSize, memory::kApplicationArea);
}

// Covers a POST that reports a failure and a reset that is never answered, both through injected
// faults.
TEST_F(SimBoard, PostFailureAndUnansweredBoot)
{
    FaultInjection faults;
    faults.postFailureCode = 1027;
    faults.postFailureData = 0x55;
    make(BoardKind::Kwx, faults);
    EXPECT_EQ(mailboxes(), (InitEvent{init::kFailed, 1027, 0x55}));
    EXPECT_EQ(board->bootState(), BootState::Failed);
    // A failed board takes no commands until a reset.
    regs->write32(bridge::kMailbox0, static_cast<uint32_t>(BootCommand::ProgramFpga));
    // The return value 0 shows that the command just written to mailbox 0 gave the board nothing
    // to do.
    EXPECT_EQ(board->runUntilIdle(), 0u);

    faults = {};
    faults.neverLeavesReset = true;
    // The faults are replaced on the live board and act on the next boot. Starting again from an
    // empty set drops the POST failure, so the missing answer is the one thing still injected.
    board->setFaults(faults);
    reset(BootCommand::QuickBoot);
    EXPECT_EQ(board->runUntilIdle(), 0u);
    // The host has released the reset by now, yet the state does not move on and no event is
    // posted.
    EXPECT_EQ(board->bootState(), BootState::HeldInReset);
}

TEST_F(SimBoard, ResetHoldStopsAndReleaseBootsInBothModes)
{
    make();
    // Clears the power-on event, so that the event taken after each release can only come from
    // that boot.
    regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
    for (BootCommand mode : {BootCommand::FullBoot, BootCommand::QuickBoot}) {
        regs->write32(bridge::kControl, bridge::kLocalBusReset);
        // Spoils the first table entry on purpose. Finding the host interface address there again
        // after the release proves that both boot modes rebuild the table.
        memory->write32(memory::kPointerTable, 0xDEADBEEF);
        regs->write32(bridge::kMailbox0, static_cast<uint32_t>(mode));
        EXPECT_EQ(board->runUntilIdle(), 0u) << "held in reset, the boot code does nothing";
        EXPECT_EQ(board->bootState(), BootState::HeldInReset);
        regs->write32(bridge::kControl, 0);
        // Read before the board runs: the release itself consumes the boot mode, not the boot work
        // that follows.
        EXPECT_EQ(regs->read32(bridge::kMailbox0), 0u);
        EXPECT_EQ(takeInitEvent(), (InitEvent{init::kBootDone, 0, 0}));
        EXPECT_EQ(word(memory::kPointerTable), memory::kHostInterface);
        EXPECT_EQ(board->bootState(), BootState::Ready);
    }

    // A reset drops the boot in progress.
    reset(BootCommand::FullBoot);
    // The reset is asserted again before any boot work has run, so the boot just begun must not
    // post its event even though the board is run afterwards.
    regs->write32(bridge::kControl, bridge::kLocalBusReset);
    board->runUntilIdle();
    EXPECT_FALSE(regs->read32(bridge::kLocalToPciDoorbell) & bridge::kL2pInitEvent);

    // Injected: progress events ahead of the result, and a corrupted pointer table.
    FaultInjection faults;
    // With progress events on, one boot yields three events in a fixed order: progress, a port
    // mask of 0xFFFF and boot done. Each must be taken before the next appears.
    faults.progressEvents = true;
    faults.corruptPointerTable = true;
    board->setFaults(faults);
    regs->write32(bridge::kControl, 0);
    EXPECT_EQ(takeInitEvent().code, init::kProgress);
    EXPECT_EQ(takeInitEvent(), (InitEvent{init::kPortMask, 0xFFFF, 0}));
    EXPECT_EQ(takeInitEvent().code, init::kBootDone);
    // Corrupt here means an entry that points past the end of board memory, which a host can
    // detect by comparing it with the memory size.
    EXPECT_GT(word(memory::kPointerTable), board->config().memorySize);
}

// An event posted while another is unread must be queued and must not overwrite the mailboxes.
TEST_F(SimBoard, InitEventsWaitForTheHostWhenStepped)
{
    make();
    // The power-on event is deliberately left unread here, unlike in the tests that clear the
    // doorbell after building the board.
    board->injectInitEvent({init::kProgress, 7, 0});
    board->runUntilIdle();
    EXPECT_EQ(mailboxes().code, init::kBootDone) << "the power-on event is still unread";
    regs->write32(bridge::kLocalToPciDoorbell, bridge::kL2pInitEvent);
    EXPECT_EQ(takeInitEvent(), (InitEvent{init::kProgress, 7, 0}));
}

TEST_F(SimBoard, ProgramFpgaAnswersTheLoadedPortMask)
{
    struct Case {
        images::Breakage breakage;
        uint32_t selection;
        uint32_t failedPorts;
        uint32_t expected;
    };
    // The expected mask is the selection cut to the 16 ports, less the failed ones: 0xFFFFFFFF
    // with failed ports 0x0003 gives 0xFFFC. A broken image is answered with the same event code
    // and a mask of 0, not with an error code.
    const Case cases[] = {
        {images::Breakage::None, 0xFFFFFFFFu, 0, 0xFFFF},
        {images::Breakage::None, 0x00FF, 0, 0x00FF},
        {images::Breakage::None, 0xFFFFFFFFu, 0x0003, 0xFFFC},
        {images::Breakage::BadChecksum, 0xFFFFFFFFu, 0, 0},
        {images::Breakage::WrongKind, 0xFFFFFFFFu, 0, 0},
        {images::Breakage::Truncated, 0xFFFFFFFFu, 0, 0},
    };
    for (const auto& c : cases) {
        FaultInjection faults;
        faults.failedPorts = c.failedPorts;
        make(BoardKind::Kwx, faults);
        // Drops the new board's power-on event, which would otherwise be read as the answer to the
        // load.
        regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
        images::LogicImageSpec spec;
        spec.version = 0x00090001;
        spec.breakage = c.breakage;
        EXPECT_EQ(loadLogic(spec, c.selection), c.expected) << static_cast<int>(c.breakage);
        // The board empties mailbox 0 once it has taken the command, for refused images too.
        EXPECT_EQ(regs->read32(bridge::kMailbox0), 0u);
        // The version appears in the configuration block after a good load and must be missing
        // after a refused one. Comparing two truth values covers both cases in one check.
        EXPECT_EQ(word(memory::kConfigBlock + 4 * static_cast<unsigned>(ConfigWord::Lca)) == 0x00090001,
                  c.breakage == images::Breakage::None);
    }
    // A KWMR board takes its own logic and only has 8 ports.
    make(BoardKind::Kwmr);
    regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
    // The image kind has to match the board; the same specification left at its default kind is
    // not what this board takes.
    images::LogicImageSpec kwmr;
    kwmr.kind = BoardKind::Kwmr;
    EXPECT_EQ(loadLogic(kwmr), 0xFFu);
}

TEST_F(SimBoard, StartApplicationRunsTheFrameAndPostsThePortMask)
{
    make();
    regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
    // A good start posts two events. The helper takes the first, and the port mask is taken on the
    // next line once the first has been cleared.
    EXPECT_EQ(startApplication({}, 5 | (2u << 16)), init::kRunning);
    EXPECT_EQ(takeInitEvent(), (InitEvent{init::kPortMask, 0xFFFF, 0})) << "no logic loaded: every port";
    EXPECT_EQ(board->bootState(), BootState::Application);
    EXPECT_EQ(frame.starts, 1);
    EXPECT_EQ(frame.last.pbxType, 5);
    EXPECT_EQ(frame.last.rolmModel, 2);
    EXPECT_EQ(word(memory::kConfigBlock + 4 * static_cast<unsigned>(ConfigWord::BaseSys)),
              images::application::kDefaultVersion);

    // Boot commands are not the application's business.
    regs->write32(bridge::kMailbox0, static_cast<uint32_t>(BootCommand::ProgramFpga));
    board->runUntilIdle();
    // The doorbell was emptied by the event taken above, so a set bit here would mean that the
    // running application let a boot command through.
    EXPECT_FALSE(regs->read32(bridge::kLocalToPciDoorbell) & bridge::kL2pInitEvent);

    // The reset stops the application, on the board's time line (not on the thread that wrote
    // the control register); after a logic load its mask follows the start.
    regs->write32(bridge::kControl, regs->read32(bridge::kControl) | bridge::kLocalBusReset);
    // Checked straight after the register write and before the board runs. The fixture's reset
    // helper asserts and releases in one call, which would leave no room for this check.
    EXPECT_EQ(frame.stops, 0);
    board->runUntilIdle();
    EXPECT_EQ(frame.stops, 1);
    regs->write32(bridge::kMailbox0, static_cast<uint32_t>(BootCommand::QuickBoot));
    regs->write32(bridge::kControl, regs->read32(bridge::kControl) & ~bridge::kLocalBusReset);
    EXPECT_EQ(takeInitEvent().code, init::kBootDone);
    images::LogicImageSpec logic;
    // A mask other than 0xFFFF tells a mask remembered from the logic load apart from the one
    // reported without logic.
    logic.portMask = 0x0F0F;
    EXPECT_EQ(loadLogic(logic), 0x0F0Fu);
    EXPECT_EQ(startApplication({}), init::kRunning);
    EXPECT_EQ(takeInitEvent(), (InitEvent{init::kPortMask, 0x0F0F, 0}));
}

// Runs injected start codes and broken images through the same path and checks both the answer and
// whether the frame was started.
TEST_F(SimBoard, StartApplicationFailures)
{
    struct Case {
        uint32_t injected;
        images::Breakage breakage;
        uint32_t answer;
        bool started;
    };
    // An injected value of 0 means no injected code, so the answer then comes from the check of
    // the image. The warning row is special: the application does start, but no port mask event
    // follows.
    const Case cases[] = {
        {init::kFailed, images::Breakage::None, init::kFailed, false},
        {init::kBadImage, images::Breakage::None, init::kBadImage, false},
        {init::kStartFailed, images::Breakage::None, init::kStartFailed, false},
        {init::kStartedWithWarning, images::Breakage::None, init::kStartedWithWarning, true},
        {0, images::Breakage::BadChecksum, init::kBadImage, false},
        {0, images::Breakage::BadEntryPoint, init::kBadImage, false},
        {0, images::Breakage::WrongKind, init::kBadImage, false},
    };
    for (const auto& c : cases) {
        // Building a new board leaves the record alone, so without this line the starts from the
        // warning row would be counted again in the rows after it.
        frame = {};
        FaultInjection faults;
        faults.startFailureCode = c.injected;
        make(BoardKind::Kwx, faults);
        regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
        images::ApplicationSpec spec;
        spec.breakage = c.breakage;
        EXPECT_EQ(startApplication(spec), c.answer);
        board->runUntilIdle();
        EXPECT_FALSE(regs->read32(bridge::kLocalToPciDoorbell) & bridge::kL2pInitEvent)
            << "only a running start is followed by the port mask";
        EXPECT_EQ(frame.starts, c.started ? 1 : 0);
    }
}

// Writes a boot code in chunks, closes it, then tries requests that must be refused. A length of 0
// closes the section.
TEST_F(SimBoard, FlashWriteAnswersThroughDoorbellBit4)
{
    make();
    regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
    const auto image = images::writeBootCode(10000);
    // Stages the chunk in the flash buffer, sends the command and returns the answer, which the
    // board leaves in mailbox 1 where the section number was. A close stages nothing.
    auto writeChunk = [&](uint32_t section, uint32_t offset, uint32_t length) {
        if (length && offset + length <= image.size())
            writeBytes(memory::kFlashBuffer, {image.begin() + offset, image.begin() + offset + length});
        command(BootCommand::WriteFlash, section, offset, length);
        board->runUntilIdle();
        const uint32_t doorbell = regs->read32(bridge::kLocalToPciDoorbell);
        EXPECT_TRUE(doorbell & bridge::kL2pFlashWriteDone);
        // Writes back the value just read, which clears the done bit; otherwise the next chunk
        // would find it set before its own answer.
        regs->write32(bridge::kLocalToPciDoorbell, doorbell);
        return regs->read32(bridge::kMailbox1);
    };
    EXPECT_EQ(writeChunk(3, 0, 8192), flashAnswer::kWritten);
    EXPECT_EQ(writeChunk(3, 8192, static_cast<uint32_t>(image.size() - 8192)), flashAnswer::kWritten);
    EXPECT_EQ(writeChunk(3, static_cast<uint32_t>(image.size()), 0), flashAnswer::kWritten);
    // Section numbers in the command count from 1 while the table counts from 0, so section 3 is
    // entry 2.
    const uint32_t sectionStart = flash::kSections[2].start;
    // Samples at a stride of 997 instead of reading each byte. The positions 7976 and 8973 fall on
    // either side of 8192, so both chunks are checked.
    for (size_t i = 0; i < image.size(); i += 997)
        EXPECT_EQ(flashWindow->read8(sectionStart + i), image[i]) << i;

    // Sections 7 and 0 lie just outside the accepted numbers on either side.
    EXPECT_EQ(writeChunk(7, 0, 16), flashAnswer::kRefused);
    EXPECT_EQ(writeChunk(0, 0, 16), flashAnswer::kRefused);
    // Starts 8 bytes before the end of section 6 and asks for 16, so the range runs 8 bytes over.
    EXPECT_EQ(writeChunk(6, flash::kSections[5].size - 8, 16), flashAnswer::kRefused);
    // One byte more than the buffer holds, in a section whose number is accepted.
    EXPECT_EQ(writeChunk(1, 0, memory::kFlashBufferSize + 1), flashAnswer::kRefused);

    // A boot code whose trailer does not check is refused at the close, and POST then fails.
    const auto broken = images::writeBootCode(4000, images::Breakage::BadChecksum);
    writeBytes(memory::kFlashBuffer, broken);
    command(BootCommand::WriteFlash, 3, 0, static_cast<uint32_t>(broken.size()));
    board->runUntilIdle();
    // The chunk's own done bit is cleared after the board has run, so the helper below sees the
    // answer to the close and not this one.
    regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
    EXPECT_EQ(writeChunk(3, static_cast<uint32_t>(broken.size()), 0), flashAnswer::kRefused);
    // The refused image is already in flash, and the next boot checks it again and reports the
    // checksum failure.
    reset(BootCommand::QuickBoot);
    EXPECT_EQ(takeInitEvent(), (InitEvent{init::kFailed, postFailure::kBootCodeChecksum, 0}));
}

TEST_F(SimBoard, EepromThroughVpdWithProtectBoundary)
{
    namespace cfg = sim::pci::config;
    make();
    // Data goes in first, because writing the address with the flag set starts the transfer. The
    // flag reads as one while busy and drops when done. True means that this sequence was seen,
    // not that the data was stored: a write to a protected address also returns true.
    auto vpdWrite = [&](uint16_t address, uint32_t data) {
        board->writeConfig(cfg::kVpdData, 4, data);
        board->writeConfig(cfg::kVpdAddress, 2, address | cfg::kVpdFlag);
        const bool busy = board->readConfig(cfg::kVpdAddress, 2) & cfg::kVpdFlag;
        board->runUntilIdle();
        return busy && !(board->readConfig(cfg::kVpdAddress, 2) & cfg::kVpdFlag);
    };
    // The flag works the other way round for reads: the address is written with it clear, and it
    // rises once the data register holds the result.
    auto vpdRead = [&](uint16_t address) {
        board->writeConfig(cfg::kVpdAddress, 2, address);
        EXPECT_FALSE(board->readConfig(cfg::kVpdAddress, 2) & cfg::kVpdFlag);
        board->runUntilIdle();
        EXPECT_TRUE(board->readConfig(cfg::kVpdAddress, 2) & cfg::kVpdFlag);
        return board->readConfig(cfg::kVpdData, 4);
    };
    // The upper half of this word is the subsystem id, 0x3000, which is what the reload further
    // down changes.
    EXPECT_EQ(vpdRead(0x08), 0x300010B5u);
    EXPECT_TRUE(vpdWrite(0x40, 0x12345678));
    EXPECT_EQ(vpdRead(0x40), 0x12345678u);

    // Below the power-on boundary the write is dropped; with the boundary at 0 it lands, and a
    // reload puts the new subsystem ids into configuration space.
    EXPECT_EQ(regs->read16(bridge::kProtectBoundary), 0x30u);
    EXPECT_TRUE(vpdWrite(0x08, 0x310010B5));
    EXPECT_EQ(vpdRead(0x08), 0x300010B5u);
    regs->write16(bridge::kProtectBoundary, 0);
    EXPECT_TRUE(vpdWrite(0x08, 0x310010B5));
    EXPECT_EQ(board->readConfig(kpci::kSubsystemId, 2), 0x3000u) << "not before the reload";
    // Setting the reload bit copies the ids from the EEPROM into configuration space; the bit is
    // then taken back.
    regs->write32(bridge::kControl, bridge::kReloadEeprom);
    regs->write32(bridge::kControl, 0);
    EXPECT_EQ(board->readConfig(kpci::kSubsystemId, 2), 0x3100u);

    FaultInjection faults;
    faults.vpdFlagStuck = true;
    board->setFaults(faults);
    // The boundary is still 0 here, so protection plays no part: the helper fails because the flag
    // does not go through busy and done.
    EXPECT_FALSE(vpdWrite(0x44, 1));
}

TEST_F(SimBoard, InterruptLineFollowsEnablesAndPendingDoorbell)
{
    make();
    int calls = 0;
    board->setInterruptListener([&] { ++calls; });
    struct Case {
        uint32_t intcsr;
        bool pending;
        bool line;
        bool active;
    };
    // Bit 0x200 lets a pending doorbell show as active, and the line needs 0x100 as well. With
    // 0x200 alone the status is active and the line stays low; with 0x300 and nothing pending both
    // are off.
    const Case cases[] = {
        {0x000, true, false, false}, {0x100, true, false, false}, {0x200, true, false, true},
        {0x300, true, true, true},   {0x300, false, false, false},
    };
    for (const auto& c : cases) {
        regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
        if (c.pending)
            board->ringHost(bridge::kL2pChannelEvent);
        // The active bit is written along with the enables to show that a host write cannot set
        // it: the last row writes it and still reads it as clear.
        regs->write32(bridge::kInterruptControl, c.intcsr | bridge::kDoorbellInterruptActive);
        EXPECT_EQ(board->interruptAsserted(), c.line) << std::hex << c.intcsr << c.pending;
        EXPECT_EQ((regs->read32(bridge::kInterruptControl) & bridge::kDoorbellInterruptActive) != 0, c.active);
    }
    // Level changes are signalled: up when a bit is rung, down when the host clears it.
    calls = 0;
    regs->write32(bridge::kInterruptControl, 0x300);
    board->ringHost(bridge::kL2pBoardEvent);
    EXPECT_EQ(calls, 1);
    board->ringHost(bridge::kL2pChannelEvent);
    EXPECT_EQ(calls, 1) << "already asserted";
    regs->write32(bridge::kLocalToPciDoorbell, bridge::kL2pBoardEvent | bridge::kL2pChannelEvent);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(board->interruptAsserted());

    // Injected: bit 13 with an empty doorbell, until the ISR reads the doorbell.
    board->forceDoorbellActive();
    EXPECT_TRUE(board->interruptAsserted());
    EXPECT_TRUE(regs->read32(bridge::kInterruptControl) & bridge::kDoorbellInterruptActive);
    // This read is what ends the forced state. The listener is called once when it is forced and
    // once here, which takes the count from 2 to 4.
    EXPECT_EQ(regs->read32(bridge::kLocalToPciDoorbell), 0u);
    EXPECT_FALSE(board->interruptAsserted());
    EXPECT_EQ(calls, 4);
}

// The two doorbells differ: a host write sets bits in the one towards the board and clears bits in
// the one towards the host.
TEST_F(SimBoard, DoorbellsSetAndClearByWritingOnes)
{
    make();
    regs->write32(bridge::kPciToLocalDoorbell, bridge::kP2lChannelCommand);
    // The driver's read, OR, write back.
    regs->write32(bridge::kPciToLocalDoorbell, regs->read32(bridge::kPciToLocalDoorbell) | bridge::kP2lBoardCommand);
    // Writing 0 changes nothing, as the host has no way to clear this doorbell by such a write;
    // the board clears its bits itself.
    regs->write32(bridge::kPciToLocalDoorbell, 0);
    EXPECT_EQ(regs->read32(bridge::kPciToLocalDoorbell), bridge::kP2lChannelCommand | bridge::kP2lBoardCommand);
    EXPECT_EQ(board->pendingDoorbell(), bridge::kP2lChannelCommand | bridge::kP2lBoardCommand);
    board->clearDoorbell(bridge::kP2lChannelCommand);
    EXPECT_EQ(regs->read32(bridge::kPciToLocalDoorbell), bridge::kP2lBoardCommand);

    board->ringHost(bridge::kL2pChannelEvent | bridge::kL2pAudioPlay);
    // Clears the audio bit together with the power-on event left from the start, so the channel
    // event is the one bit remaining.
    regs->write32(bridge::kLocalToPciDoorbell, bridge::kL2pAudioPlay | bridge::kL2pInitEvent);
    EXPECT_EQ(regs->read32(bridge::kLocalToPciDoorbell), bridge::kL2pChannelEvent);

    // Plain registers store; DMA modes and control bits read back.
    regs->write32(bridge::kDma0Mode, 0x00020443);
    regs->write32(bridge::kControl, 0x76);
    EXPECT_EQ(regs->read32(bridge::kDma0Mode), 0x00020443u);
    EXPECT_EQ(regs->read32(bridge::kControl), 0x76u);
    // Outside the register file: all ones, writes dropped.
    EXPECT_EQ(regs->read32(0x100), 0xFFFFFFFFu);
    // The read starts 2 bytes before the end of memory. A word that is only partly inside counts
    // as outside as a whole.
    EXPECT_EQ(memory->read32(board->config().memorySize - 2), 0xFFFFFFFFu);
}

TEST_F(SimBoard, ResourcesAndAccessLog)
{
    make();
    const auto resources = board->resources();
    ASSERT_EQ(resources.size(), 5u);
    EXPECT_EQ(resources[0].kind, platform::kernel::ResourceKind::Memory);
    EXPECT_EQ(resources[0].length, bridge::kRegisterFileSize);
    EXPECT_EQ(resources[1].kind, platform::kernel::ResourceKind::Port);
    EXPECT_EQ(resources[2].length, memory::kDefaultSize);
    EXPECT_EQ(resources[3].length, flash::kSize);
    EXPECT_EQ(resources[4].kind, platform::kernel::ResourceKind::Interrupt);
    EXPECT_TRUE(resources[4].shared && resources[4].levelSensitive);
    // Base address registers are 4 bytes each, so offset 8 is the third one and must match the
    // third resource.
    EXPECT_EQ(board->readConfig(kpci::kBar0 + 8, 4), resources[2].start);

    regs->write32(bridge::kMailbox4, 1);
    EXPECT_TRUE(board->accessLog().entries().empty()) << "off by default";
    board->accessLog().enable(true);
    regs->write32(bridge::kMailbox4, 2);
    // A memory write made while the log is on. The single entry expected below shows that it is
    // not recorded, unlike the register write.
    memory->write32(0, 5);
    const auto entries = board->accessLog().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (Access{Side::Host, Space::Register, true, bridge::kMailbox4, 4, 2}));
}
