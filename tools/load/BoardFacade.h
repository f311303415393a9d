#pragma once

// The device-interface library's calls the loader makes, behind one interface so that its
// tests can script every board's answers. The program uses KWXNTIF itself (kwxBoardFacade()).
// Results are the library's own: KWXIF_ codes from the board calls, KWX_ codes from the
// configuration calls.

#include <cstdint>
#include <memory>
#include <string>

#include "ntif/KWXNTIF.h"

namespace tools::load {

class BoardFacade {
public:
    virtual ~BoardFacade() = default;

    virtual uint32_t getNumDevices() = 0;
    virtual uint32_t getUniqueIdentifier(uint32_t logicalId) = 0;
    virtual uint32_t getNumChannels(uint32_t serial) = 0;
    virtual uint32_t getProductId(uint32_t serial, uint32_t* kind) = 0;
    virtual uint32_t getDeviceIndex(uint32_t serial) = 0;

    virtual uint32_t configGetSystem(KWX_SystemConfig* config) = 0;
    virtual uint32_t configGetDevId(uint32_t serial) = 0;
    virtual uint32_t configGetDevCfg(uint32_t logicalId, KWX_DevConfig* config) = 0;
    virtual uint32_t configGetDevStatus(uint32_t logicalId, KWX_DevStatus* status) = 0;

    virtual uint32_t getStartupResults(uint32_t serial, uint32_t* passed, uint32_t* code, uint32_t* data) = 0;
    virtual uint32_t getStatus(uint32_t serial, uint32_t* state, uint32_t* substate) = 0;
    virtual uint32_t reset(uint32_t serial, uint32_t mode, uint32_t* code, uint32_t* data) = 0;
    virtual uint32_t writeBootCode(uint32_t serial, const std::string& file) = 0;
    virtual uint32_t loadFpgas(uint32_t serial, const std::string& file, uint32_t* answer) = 0;
    virtual uint32_t runApplication(uint32_t serial, const std::string& file, uint32_t parameter) = 0;
    virtual uint32_t sendCommandV(uint32_t serial, uint32_t command, void* data, uint32_t* length,
                                  uint32_t timeoutMs, uint32_t* status) = 0;

    // Holds the board for one load: loads of one board from several loaders at once would reset
    // it under each other. Waits while another loader holds it; empty when it was not had in
    // time. The board is free again when the holder goes.
    virtual std::shared_ptr<void> holdBoard(uint32_t serial) = 0;

    // One event of the source "qlpcload" with `text` as its one string.
    virtual void reportEvent(int kind, uint32_t eventId, const std::string& text) = 0;
    virtual std::string serialText(uint32_t serial) = 0;
};

std::unique_ptr<BoardFacade> kwxBoardFacade();

} // namespace tools::load
