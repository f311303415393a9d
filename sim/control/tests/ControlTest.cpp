// The simulator file, the control records, the control socket against a machine of stepped
// boards, and the qlpcsim command line.

#include <gtest/gtest.h>

#include <grp.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/Error.h"
#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "sim/control/FaultyFunction.h"
#include "sim/control/qlpcsim/CommandLine.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace sim::control {
namespace {

using platform::base::ErrorCode;

// Tests the simulator file parser, the control records, the control server and the qlpcsim command
// line, from plain parsing up to whole processes. The ControlServerTest fixture starts a server in
// front of a stepped Machine; its tests change the machine through a client and then often look at
// the Machine object directly, which shows that a request arrived and not just that it was
// answered. Some tests run qlpcsim as a program, to check its text and exit codes or to connect as
// another user. The tests that switch users skip themselves when no unprivileged user can be had.
TEST(SimulatorFileTest, BoardsAndTheirKeys)
{
    // The text mixes in what the parser has to pass over: a comment, an empty line, leading spaces
    // and a carriage return before a line end.
    auto file = parseSimulatorFile("# two boards\n"
                                   "board slot=0 serial=QL000100 kind=kwx channels=16\n"
                                   "\n"
                                   "  board slot=3 kind=kwmr post=0x80000002:7 attach=map-memory frame=echo\r\n"
                                   "board slot=1 serial=0x1234 post=pass channels=4\n");
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(file->boards.size(), 3u);
    EXPECT_EQ(file->boards[0].serial, board::serialNumberWord('Q', 'L', 100));
    // Boards keep the order of the file, so index 1 is the board in slot 3.
    EXPECT_EQ(file->boards[1].slot, 3u);
    EXPECT_EQ(file->boards[1].kind, images::BoardKind::Kwmr);
    EXPECT_EQ(file->boards[1].postCode, 0x80000002u);
    EXPECT_EQ(file->boards[1].postData, 7u);
    EXPECT_EQ(file->boards[1].attach, AttachFault::MapMemory);
    EXPECT_EQ(file->boards[2].serial, 0x1234u);
    EXPECT_EQ(file->boards[2].channels, 4u);
    // Writing a spec out and parsing it again has to give an equal one; a key that the formatter
    // forgot would show here for any board that sets it.
    for (const BoardSpec& spec : file->boards)
        EXPECT_EQ(parseBoardSpec(formatBoardSpec(spec)).value(), spec);
    EXPECT_TRUE(parseSimulatorFile("").ok());
}

TEST(SimulatorFileTest, FaultsAreRefusedWithTheirLine)
{
    // Each fault is told by its line, its key and what was expected there.
    const struct {
        const char* text;
        size_t line;
        // Empty where the line as a whole is wrong and no key can be blamed.
        const char* key;
        const char* expected; // a part of what the error says was expected
    } cases[] = {
        {"board serial=1\n", 1, "slot", "slot=N"},                      // no slot
        {"board slot=16\n", 1, "slot", "0-15"},                          // out of range
        {"board slot=0\nboard slot=0\n", 2, "slot", "line 1 has slot 0"}, // one slot twice
        {"# ok\nboards slot=0\n", 2, "", "board key=value"},             // not a board line
        {"board slot=0 kind=kwmr channels=9\n", 1, "channels", "at most 8"},
        {"board slot=0 channels=0\n", 1, "channels", "from 1"},
        {"board slot=0 post=0\n", 1, "post", "nonzero"},                 // a failing 0 is a pass in disguise
        {"board slot=0 serial=QL1234567\n", 1, "serial", "six digits"},
        {"board slot=0 frame=Bad!\n", 1, "frame", "frame name"},
        {"board slot=0 slot=1\n", 1, "slot", "once"},                    // a key twice
        {"board slot=0 colour=red\n", 1, "colour", "one of the keys"},
        {"board slot=0 attach=maybe\n", 1, "attach", "map-memory"},
        {"board slot=0x\n", 1, "slot", "0-15"},
        // Two boards with one serial: the second would get no channels of its own.
        {"board slot=0 serial=QL000101\nboard slot=3 serial=QL000101\n", 2, "serial", "slots 0 and 3"},
        {"board slot=0 serial=QL100003\nboard slot=3\n", 2, "serial", "slots 0 and 3"}, // slot 3's own serial
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        size_t errorLine = 0;
        SimulatorFileError error;
        // The line is reported twice, through the plain number and inside the error record, and
        // both have to agree with the table.
        auto file = parseSimulatorFile(c.text, &errorLine, &error);
        EXPECT_EQ(file.error(), ErrorCode::InvalidData);
        EXPECT_EQ(errorLine, c.line);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.key, c.key);
        EXPECT_NE(error.expected.find(c.expected), std::string::npos) << error.expected;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // text begins with the line number.
        EXPECT_EQ(error.text().rfind("line " + std::to_string(c.line), 0), 0u) << error.text();
    }
    // Boards without a serial of their own get one from their slot: no clash.
    EXPECT_TRUE(parseSimulatorFile("board slot=0\nboard slot=1\n").ok());
}

// Only a regular file is read, and a FIFO in its place never holds the reader.
TEST(SimulatorFileTest, OnlyARegularFileIsRead)
{
    tests::support::TempRoots roots;
    const std::string fifo = roots.base() + "/fifo.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each path would trap a careless reader: opening a FIFO without a writer blocks, a directory
    // has no text, and /dev/zero has no end. A reader that did not check the file type could hang
    // the test instead of failing it.
    for (const std::string& path : {fifo, roots.base(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        SimulatorFileError error;
        EXPECT_EQ(loadSimulatorFile(path, &error).error(), ErrorCode::InvalidData);
        EXPECT_EQ(error.expected, "a regular file");
    }
    // A missing file keeps its own error, so a caller can tell it from a file that is there but
    // unusable.
    EXPECT_EQ(loadSimulatorFile(roots.base() + "/absent.conf").error(), ErrorCode::FileNotFound);
}

TEST(ControlFramesTest, GoldenBytesAndSizes)
{
    ControlRequest request{static_cast<uint16_t>(Verb::Remove), 0x01020304, {9, 0, 0, 0}};
    // The bytes are spelled out because a round trip alone would still pass if encoder and decoder
    // changed together. The id 0x01020304 appears as 4, 3, 2, 1, low byte first.
    const std::vector<uint8_t> golden = {0x51, 0x53, 0x49, 0x4D, 1, 0, 3, 0, 4, 3, 2, 1, 4, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(encodeRequest(request), golden);
    auto decoded = decodeRequest(golden);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->id, request.id);
    EXPECT_EQ(decoded->body, request.body);

    ControlAnswer answer{1, 7, 5, {1, 2}};
    EXPECT_EQ(encodeAnswer(answer).size(), kAnswerHeaderSize + 2);
    EXPECT_EQ(decodeAnswer(encodeAnswer(answer))->error, 5u);

    platform::base::ByteWriter out;
    board::FaultInjection faults;
    faults.lateAnswerNs = 5;
    faults.slowVpdReads = true;
    writeFaults(out, faults);
    // Ties the size constant to what writeFaults really writes; a field added to the writer
    // without the constant fails here.
    EXPECT_EQ(out.size(), kFaultRecordSize);
    platform::base::ByteReader in(out.bytes());
    board::FaultInjection back;
    ASSERT_TRUE(readFaults(in, back));
    // The two fields set above differ in type and place, so a reader that skipped or swapped a
    // field would likely bring back a wrong value.
    EXPECT_EQ(back.lateAnswerNs, 5);
    EXPECT_TRUE(back.slowVpdReads);

    // Truncated, trailing bytes, a length that lies, another magic.
    auto cut = golden;
    // Leaves 19 of the 20 bytes, so the body is one byte shorter than the frame says.
    cut.pop_back();
    EXPECT_FALSE(decodeRequest(cut));
    auto longer = golden;
    // An extra byte at the end makes the frame invalid; it is not quietly ignored.
    longer.push_back(0);
    EXPECT_FALSE(decodeRequest(longer));
    auto magic = golden;
    magic[0] = 0;
    EXPECT_FALSE(decodeRequest(magic));
}

// Every test gets a fresh machine and a running server in this process, so a board added by one
// test is not seen by the next.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start().ok()); }

    // Uses EXPECT because the fatal ASSERT macros return without a value and do not compile in a
    // function that returns one.
    ControlClient client()
    {
        auto connected = ControlClient::connect(server.socketPath());
        EXPECT_TRUE(connected.ok());
        return std::move(*connected);
    }

    // Members are built in this order and destroyed in reverse. The server refers to the machine
    // and its callback counts in busChanges, so it has to stay last: it is then gone before what
    // it uses.
    tests::support::TempRoots roots;
    Machine machine{board::RunMode::Stepped};
    int busChanges = 0;
    ControlServer server{machine, {.socketPath = "", .group = std::nullopt, .busChanged = [this] { ++busChanges; }}};
};

TEST_F(ControlServerTest, HotPlugPostAndFaultsThroughTheSocket)
{
    ControlClient control = client();
    ASSERT_TRUE(control.add("slot=2 serial=77 kind=kwmr").ok());
    EXPECT_EQ(control.add("slot=2").error(), ErrorCode::AlreadyExists);
    EXPECT_EQ(control.add("slot=3 frame=voice").error(), ErrorCode::InvalidData);
    EXPECT_EQ(control.add("slot=nope").error(), ErrorCode::InvalidData);
    // One of the four adds succeeded, and only that one was announced; a refused add leaves the
    // bus alone.
    EXPECT_EQ(busChanges, 1);
    EXPECT_EQ(machine.bus().functions().size(), 1u);

    ASSERT_TRUE(control.setPostResult(2, 0x80000002, 9).ok());
    // Starts from the record the board now holds, so that sending it back with one more fault
    // keeps the self-test failure set before.
    board::FaultInjection faults = machine.board(2)->faults();
    EXPECT_EQ(faults.postFailureCode, 0x80000002u);
    faults.flashWriteFails = true;
    ASSERT_TRUE(control.setFaults(2, faults).ok());
    // Slot 5 has no board.
    EXPECT_EQ(control.setFaults(5, faults).error(), ErrorCode::FileNotFound);

    auto boards = control.list();
    ASSERT_TRUE(boards.ok());
    ASSERT_EQ(boards->size(), 1u);
    EXPECT_EQ((*boards)[0].serial, 77u);
    EXPECT_EQ((*boards)[0].spec.kind, images::BoardKind::Kwmr);
    EXPECT_TRUE((*boards)[0].faults.flashWriteFails);

    // The firmware is not running before the board is loaded.
    EXPECT_EQ(control.postEvent(2, 0, 0x10).error(), ErrorCode::NotReady);
    // The firmware is not running here either, yet the answer differs: a port the board cannot
    // have is refused before the firmware's state is considered.
    EXPECT_EQ(control.postEvent(2, 17, 0x10).error(), ErrorCode::InvalidParameter);

    ASSERT_TRUE(control.remove(2).ok());
    EXPECT_EQ(control.remove(2).error(), ErrorCode::FileNotFound);
    // One add and one remove make two; the second remove failed and did not count.
    EXPECT_EQ(busChanges, 2);
    EXPECT_TRUE(machine.bus().functions().empty());
}

TEST_F(ControlServerTest, ExtensionVerbsAndUnknownVerbs)
{
    // Lies in the range kept for verbs that are registered from outside the server's own set.
    constexpr uint16_t kLaterVerb = kFirstExtensionVerb + 0x80;
    // The handler answers with the size of the body it was given, which shows that the body
    // arrives whole and that the answer comes back.
    server.registerVerb(kLaterVerb, VerbClass::Inspection, [](std::span<const uint8_t> body, platform::base::ByteWriter& answer) {
        answer.u32(static_cast<uint32_t>(body.size()));
        return ErrorCode::Success;
    });
    ControlClient control = client();
    const uint8_t body[3] = {1, 2, 3};
    auto answered = control.call(kLaterVerb, body);
    ASSERT_TRUE(answered.ok());
    // A size of 3 as a 32-bit number, low byte first.
    EXPECT_EQ(*answered, (std::vector<uint8_t>{3, 0, 0, 0}));
    // The next number up has no handler, so it is refused although it is in the extension range.
    EXPECT_EQ(control.call(kLaterVerb + 1).error(), ErrorCode::InvalidFunction);
}

// A client of the server in this process answers as one over the socket: the verb's answer or
// its error, framed both ways; an answer that is not the request's is refused.
TEST_F(ControlServerTest, AnInProcessClientAnswersAsTheSocketDoes)
{
    ControlClient socket = client();
    // Both clients reach the same server and machine, so the board added through one is already
    // there for the other.
    ControlClient inProcess = ControlClient::inProcess([this](const ControlRequest& request) { return server.handle(request); });
    ASSERT_TRUE(inProcess.add("slot=2 serial=77").ok());
    EXPECT_EQ(inProcess.add("slot=2").error(), ErrorCode::AlreadyExists);
    EXPECT_EQ(socket.add("slot=2").error(), ErrorCode::AlreadyExists);
    auto boards = inProcess.list();
    auto overSocket = socket.list();
    ASSERT_TRUE(boards.ok());
    ASSERT_TRUE(overSocket.ok());
    ASSERT_EQ(boards->size(), 1u);
    EXPECT_EQ((*boards)[0].serial, 77u);
    EXPECT_EQ(boards->size(), overSocket->size());
    EXPECT_EQ(inProcess.call(kFirstExtensionVerb + 0x81).error(), ErrorCode::InvalidFunction);
    // The body alone fills the largest message, which leaves no room for the header, so the
    // request is refused.
    EXPECT_EQ(inProcess.call(0, std::vector<uint8_t>(kMaxControlMessage)).error(), ErrorCode::InvalidParameter);
    // The connection goes with the move: the new client works, and the old one answers
    // InvalidHandle instead of reaching the server.
    ControlClient moved(std::move(inProcess));
    EXPECT_TRUE(moved.remove(2).ok());
    EXPECT_EQ(inProcess.list().error(), ErrorCode::InvalidHandle);

    ControlClient wrongId = ControlClient::inProcess([this](const ControlRequest& request) {
        ControlAnswer answer = server.handle(request);
        // Puts the answer's id one off from the request's. The content is otherwise right, so the
        // refusal below can come only from the id.
        ++answer.id;
        return answer;
    });
    EXPECT_EQ(wrongId.list().error(), ErrorCode::InvalidData);
}

// qlpcsim says what went wrong in the system's words, never as a bare number.
TEST_F(ControlServerTest, QlpcsimGivesTheErrorsText)
{
    const std::string tool = tests::support::program("qlpcsim");
    // Slot 9 is empty. The tool is connected by then, so the message has to be the error's own
    // text and not the one about a service that is not running.
    const auto removed = tests::support::run(tool, {"--socket", server.socketPath(), "remove", "9"});
    EXPECT_EQ(removed.code, 1);
    EXPECT_EQ(removed.output, "qlpcsim: remove: " + platform::base::systemMessage(ErrorCode::FileNotFound) + "\n");
    const auto listed = tests::support::run(tool, {"--socket", server.socketPath(), "add", "slot=2", "serial=QL000102"});
    EXPECT_EQ(listed.code, 0) << listed.output;
    ASSERT_EQ(tests::support::run(tool, {"--socket", server.socketPath(), "add", "slot=3", "post=0x80000002:3"}).code, 0);
    // The whole text is compared, so any change to the list line in Run.cpp has to be made here as
    // well. Neither board names its channels, so both show 16, the number for their kind; slot 3
    // has no serial key and shows the one it got from its slot.
    EXPECT_EQ(tests::support::run(tool, {"--socket", server.socketPath(), "list"}).output,
              "slot 2 serial QL000102 kind kwx channels 16 state booted self-test passed frame phone\n"
              "slot 3 serial QL100003 kind kwx channels 16 state boot failed self-test failed (configured to fail: "
              "0x80000002:3) frame phone\n");
}

TEST_F(ControlServerTest, APeerOutsideTheGroupIsTurnedAway)
{
    // Running a program as another user takes privileges, so without them there is nothing to
    // test.
    const auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    roots.shareWith(tests::support::spareGroup());
    const std::string path = server.socketPath();
    ::chmod(path.c_str(), 0666); // the socket file lets anyone connect: the peer check alone decides
    // The peer runs as a program of its own: a forked copy of this process (whose server
    // threads may hold locks at the fork) could hang before it got as far as connecting.
    tests::support::SpawnOptions options;
    options.uid = nobody->uid;
    options.gid = nobody->gid;
    const auto result = tests::support::run(tests::support::program("qlpcsim"), {"--socket", path, "list"}, options);
    // Tells a program that hung from one that was refused, since both codes are nonzero and the
    // next check would pass for either.
    EXPECT_NE(result.code, -1) << "qlpcsim did not end";
    EXPECT_NE(result.code, 0) << result.output;
}

// The device group may look at the machine; changing it (a board's self-test result, hot-plug,
// faults, what the sets do) takes root, the service's user or an administrator.
TEST_F(ControlServerTest, OnlyAdministratorsChangeTheMachine)
{
    const auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    const gid_t admins = tests::support::spareGroup();
    // Looks upward from the admin group for a number that no group on this system has. The two
    // groups then differ, and no existing group gives the peer access by accident.
    gid_t devices = admins + 1;
    while (getgrgid(devices))
        ++devices;
    roots.shareWith(admins);
    // The fixture's server has no device group, so this test sets up a machine and a server of its
    // own with one. The board is added directly, without a request.
    Machine guarded{board::RunMode::Stepped};
    ASSERT_TRUE(guarded.addBoard(*parseBoardSpec("slot=2 serial=77 kind=kwx")).ok());
    ControlServer deviceSocket{guarded, {.socketPath = roots.runDir() + "/guarded.sock", .group = devices}};
    ASSERT_TRUE(deviceSocket.start().ok());
    const std::string path = deviceSocket.socketPath();
    ::chmod(path.c_str(), 0666); // the peer check alone decides

    // Runs the tool as the unprivileged user with just the groups a check names, so the groups
    // alone make the difference between the runs below.
    const auto qlpcsim = [&](std::vector<gid_t> groups, std::vector<std::string> args) {
        tests::support::SpawnOptions options;
        options.uid = nobody->uid;
        options.gid = nobody->gid;
        options.groups = std::move(groups);
        // The options go in front because the verb is the first word after them.
        args.insert(args.begin(), {"--socket", path});
        return tests::support::run(tests::support::program("qlpcsim"), args, options);
    };
    const std::string denied = platform::base::systemMessage(ErrorCode::AccessDenied);
    const auto listed = qlpcsim({devices}, {"list"});
    EXPECT_EQ(listed.code, 0) << listed.output;
    // One change of each sort: a self-test result, a removal and an added board. Each has to fail
    // and also to say why.
    for (const std::vector<std::string>& change : std::vector<std::vector<std::string>>{
             {"post", "2", "0x80000002"}, {"remove", "2"}, {"add", "slot=3"}}) {
        const auto refused = qlpcsim({devices}, change);
        EXPECT_NE(refused.code, 0) << change[0] << ": " << refused.output;
        EXPECT_NE(refused.output.find(denied), std::string::npos) << change[0] << ": " << refused.output;
    }
    // An error answer alone would not show that nothing happened, so the machine is checked too:
    // no failure code was set, and the one board is still the only one.
    EXPECT_EQ(guarded.board(2)->faults().postFailureCode, 0u);
    EXPECT_EQ(guarded.bus().functions().size(), 1u);

    // The same command that was refused above, now with the group the roots are shared with, goes
    // through and reaches the board.
    const auto posted = qlpcsim({admins}, {"post", "2", "0x80000002"});
    EXPECT_EQ(posted.code, 0) << posted.output;
    EXPECT_EQ(guarded.board(2)->faults().postFailureCode, 0x80000002u);
    EXPECT_NE(qlpcsim({}, {"list"}).code, 0) << "neither group: turned away";
}

// Connections are bounded: one more than the server holds is turned away, and a place that
// frees up is taken again.
TEST_F(ControlServerTest, ConnectionsAreBounded)
{
    // Has to match the number of connections the server holds. With a higher limit in the server,
    // the extra client below would be served and the test would fail.
    constexpr size_t kHeld = 64;
    std::vector<ControlClient> held;
    for (size_t i = 0; i < kHeld; ++i) {
        held.push_back(client());
        // A connect can succeed while the client still waits to be accepted, so each one makes a
        // request to show that it has a place.
        ASSERT_TRUE(held.back().list().ok()) << i;
    }
    {
        auto extra = ControlClient::connect(server.socketPath());
        // The server may turn the client away at the connect or close the connection before its
        // first answer; either counts.
        EXPECT_TRUE(!extra.ok() || !extra->list().ok());
    }
    // Destroying the last client closes its connection and leaves 63.
    held.pop_back();
    // The server sees the closed connection before the next one is taken.
    EXPECT_TRUE(tests::support::waitUntil([&] {
        auto again = ControlClient::connect(server.socketPath());
        return again.ok() && again->list().ok();
    }));
}

// Out of descriptors, the server does not spin on a waiting client it cannot accept: its listener
// pauses, so the process stays all but idle, and the client is taken once descriptors are back.
TEST_F(ControlServerTest, AServerOutOfDescriptorsDoesNotSpinOnAWaitingClient)
{
    // Made before the descriptors run out, since none would be left for it afterwards.
    const int waiting = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(waiting, 0);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // A cap of 4096 keeps the filling short where the limit is very high. Just the soft limit is
    // lowered, so it can be raised again without privileges.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    // Opens until open fails, which leaves this process, and with it the server's threads, without
    // a free descriptor.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The extra byte copies the terminating zero of the path.
    std::memcpy(address.sun_path, server.socketPath().c_str(), server.socketPath().size() + 1);
    // The connect succeeds once the client is in the listener's queue, even though it cannot be
    // accepted. The result is checked after the descriptors are back, so that a failure does not
    // leave the process without any.
    const bool queued = ::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Measures the processor time of the whole process, so the work of the server's threads counts
    // although this thread does the asking.
    const auto cpuNs = [] {
        timespec used {};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        return used.tv_sec * 1'000'000'000LL + used.tv_nsec;
    };
    const long long before = cpuNs();
    const auto since = std::chrono::steady_clock::now();
    constexpr auto kWatched = std::chrono::milliseconds(500);
    // Sleeps in steps of 50 ms, so the watching itself costs next to nothing of what is measured.
    while (std::chrono::steady_clock::now() - since < kWatched)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The limit checked below is 100 ms of processor time in 500 ms of watching, a fifth of one
    // core.
    const long long used = cpuNs() - before;
    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(queued);
    // A spinning listener takes the whole half second, or much of it on a loaded machine; a
    // paused one wakes five times.
    EXPECT_LT(used, 100'000'000LL);
    EXPECT_TRUE(client().list().ok());
    ::close(waiting);
}

TEST(FaultyFunctionTest, EachAttachFaultFailsItsStep)
{
    auto inner = board::Board::create({});
    // The unwrapped board's own list is the measure for what each fault takes away.
    const auto all = inner->resources();
    FaultyFunction noResources(inner, AttachFault::Resources);
    EXPECT_TRUE(noResources.resources().empty());
    FaultyFunction noIrq(inner, AttachFault::Interrupt);
    // Just the interrupt is missing; the memory resources stay, so the attach gets past them
    // before it fails.
    EXPECT_EQ(noIrq.resources().size(), all.size() - 1);
    FaultyFunction noMemory(inner, AttachFault::MapMemory);
    std::vector<platform::kernel::PciResource> memories;
    for (const auto& resource : all)
        if (resource.kind == platform::kernel::ResourceKind::Memory)
            memories.push_back(resource);
    ASSERT_EQ(memories.size(), 3u);
    EXPECT_NE(noMemory.map(memories[0]), nullptr);
    // The second of the three mappings fails and the others work. An attach that meets this fault
    // already holds one mapping, so its clean-up is exercised as well.
    EXPECT_EQ(noMemory.map(memories[1]), nullptr);
    EXPECT_NE(noMemory.map(memories[2]), nullptr);
}

TEST(QlpcsimCommandLineTest, VerbsAndTheirArguments)
{
    using tool::parseCommandLine;
    auto add = parseCommandLine({"--socket", "/tmp/x.sock", "add", "slot=1", "kind=kwmr"});
    ASSERT_TRUE(add.options);
    EXPECT_EQ(add.options->socket, "/tmp/x.sock");
    // The words after the verb are joined with single spaces into the one spec text that the add
    // request carries.
    EXPECT_EQ(add.options->spec, "slot=1 kind=kwmr");
    auto timed = parseCommandLine({"--timeout", "250", "--socket", "/tmp/y.sock", "list"});
    ASSERT_TRUE(timed.options);
    EXPECT_EQ(timed.options->timeoutMs, 250u);
    EXPECT_EQ(timed.options->socket, "/tmp/y.sock");
    // Help needs no verb.
    auto help = parseCommandLine({"--help"});
    ASSERT_TRUE(help.options);
    EXPECT_TRUE(help.options->help);
    auto event = parseCommandLine({"event", "1", "0xFFFF", "0x21", "0102"});
    ASSERT_TRUE(event.options);
    EXPECT_EQ(event.options->port, 0xFFFF);
    // The bytes are given as pairs of hex digits, so "0102" is two bytes; the odd "abc" in the
    // list below is refused.
    EXPECT_EQ(event.options->bytes, (std::vector<uint8_t>{1, 2}));
    auto post = parseCommandLine({"post", "0", "0x80000002:3"});
    ASSERT_TRUE(post.options);
    EXPECT_EQ(post.options->data, 3u);
    board::FaultInjection faults;
    faults.noAnswer = true;
    std::string error;
    // Settings apply from left to right on top of what is already set. "clear" comes first and
    // drops noAnswer, and the two after it then stand; placed last, it would wipe them too.
    ASSERT_TRUE(tool::applyFaultSettings({"clear", "late-ns=500", "failed-ports=0x3"}, faults, error));
    EXPECT_FALSE(faults.noAnswer);
    EXPECT_EQ(faults.lateAnswerNs, 500);
    EXPECT_EQ(faults.failedPorts, 3u);
    // The list covers a missing verb, missing or surplus arguments, a slot beyond 15, unknown
    // words and values out of range. A timeout of 0 is refused as well and does not mean waiting
    // for ever.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{}, {"list", "x"}, {"add"}, {"add", "kind=kwx"}, {"remove", "16"},
                                               {"post", "0", "nope"}, {"fault", "0", "noanswer"},
                                               {"fault", "0", "late-ns=-1"}, {"event", "0", "1"},
                                               {"event", "0", "1", "2", "abc"}, {"frobnicate"},
                                               {"--timeout", "0", "list"}, {"--timeout", "soon", "list"}}) {
        EXPECT_FALSE(parseCommandLine(bad).options) << (bad.empty() ? "" : bad[0]);
    }
}

} // namespace
} // namespace sim::control
