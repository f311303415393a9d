#pragma once

// The configured-system fixture over a running driver service: the install root laid out as the
// loader and the device-interface library expect it (images written by `qlpcimage`), the
// configuration key and the system record, the boards added by the library's first enumeration,
// and the boards brought to running — by the library's own firmware download steps (reset with
// self-test, logic image, application start) or by the loader `qlpcload`. Every step runs in a
// child process of its own, so each sees a fresh library instance against the test's roots.
//
//   tests::e2e::DaemonHarness harness("board slot=0 kind=kwx\n");   // or any running `qlpc`
//   ASSERT_TRUE(harness.start());
//   tests::support::KwxSystem system(harness.roots());
//   ASSERT_TRUE(system.installImages());
//   ASSERT_EQ(system.configure().code, 0);
//   ASSERT_EQ(system.boot().code, 0);                               // or system.load({})

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace tests::support {

class KwxSystem {
public:
    static constexpr const char* kPbxText = "ATT";
    // 4.096 MHz: the speed scqlpc assigns slots at.
    static constexpr uint32_t kBusSpeed = 1;

    explicit KwxSystem(const TempRoots& roots);

    // `qlpcimage all` into a folder of the roots, then each image where it is looked for:
    // bin/bootcode.bin, bin/qlpcbase.bin, pbx/<PBX>/bin/qlnxs.dat and kwmrnxs.dat.
    bool installImages(const std::string& pbxText = kPbxText) const;
    // Writes one image with `qlpcimage` arguments (e.g. {"logic", path, "--break", "checksum"}).
    bool writeImage(const std::vector<std::string>& arguments) const;
    std::string logicImage(bool kwmr = false, const std::string& pbxText = kPbxText) const;
    std::string applicationImage() const;

    // The voice software's side: its folders in the system environment key, and the install
    // root's bin/scqlpc and lib/ that the loader copies and the bus start-up runs against.
    bool installVoiceSoftware() const;
    std::string voiceConfigFolder() const;
    std::string voiceProgramsFolder() const;

    // The configuration key (QLPCPATH = the install root), the system record and the first
    // enumeration; the output holds a line "board ID TEXT ports N kind K" per board.
    // `rolmModel` 1-3 is the Rolm model the record stores (boot's "--rolm-model N" starts the
    // application with another, 0 included).
    RunResult configure(const std::string& pbxText = kPbxText, uint32_t busSpeed = kBusSpeed,
                        uint32_t rolmModel = 0) const;
    // The library's download steps on every board (or on the logical ids given); exit 0 when all run.
    RunResult boot(const std::vector<std::string>& arguments = {}) const;
    // Any command of the library client (see KwxBootClient.cpp).
    RunResult client(const std::vector<std::string>& arguments) const;
    SpawnOptions clientOptions() const;
    // The loader with its command line.
    RunResult load(const std::vector<std::string>& arguments = {}) const;
    // The bus start-up (pvxbusstart).
    RunResult startBus() const;

    // The voice software installed and running, as an installation leaves it for the telephony
    // stack: its folders (installVoiceSoftware), the services qlpcload, PvxBoards and PvxBus
    // defined from the service table, then PvxBoards and PvxBus started through the service
    // manager (PvxBus starts the board-load service first, which loads every board; its bus
    // start-up then gives every port its slots). Call it after configure(). Code 0 when both
    // run and every program of the bus configuration succeeded; the output holds PvxBus's
    // event-log lines ("PROGRAM SLOTS exit CODE: RESULT"), or what failed.
    RunResult installVoice() const;
    // Starts PvxBoards and PvxBus again (after stopVoice, or Haltor); the same result.
    RunResult startVoice() const;
    // Stops PvxBus and PvxBoards (the voice boards go offline); code 0 when both read stopped.
    RunResult stopVoice() const;

    // Links built programs (and the build's lib/) into the install root, as the demo does, so a
    // program that starts another by its install path (Kelmor runs bin/qlpcload) finds it.
    bool installPrograms(const std::vector<std::string>& names) const;
    // Defines the board-load service `qlpcload` in the test's system root, as the service table
    // gives it (program qlpcloadsvc, depending on qlpc).
    RunResult installLoadService() const;

private:
    const TempRoots& m_roots;
};

} // namespace tests::support
