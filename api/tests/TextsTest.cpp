// The mnemonic and text of every result code and the name of every event code, against the
// system's tables.

#include <gmock/gmock.h>

#include <set>
#include <string>
#include <thread>

#include "api/Texts.h"
#include "api/qlpcapi.h"

namespace api::tests {
namespace {

struct Row {
    uint16_t code;
    const char* mnemonic;
    const char* text;
};

const Row kResultTable[] = {
    {33, "QL_PK_FAIL", "Key press function failed"},
    {101, "QL_OK", "Function initiated or operated normally"},
    {102, "QL_CMD_ERROR", "Error occurred while implementing a host api command"},
    {103, "QL_INVALID_REQUEST", "Invalid request for current state of the phone line"},
    {104, "QL_BD_FAIL", "Failure on the Quillan-PC board"},
    {105, "QL_NO_DRVR", "No Quillan device driver present"},
    {106, "QL_SYS_STOPPED", "System not started"},
    {107, "QL_NO_BOARD", "Quillan driver is present but board is not installed"},
    {108, "QL_BAD_APP", "Invalid appearance number"},
    {109, " QL_INV_STRING", "Invalid character(s) found in dial string"},
    {110, "QL_BAD_CHAN", "Invalid channel number"},
    {111, "QL_BUSY", "Channel is already in use"},
    {112, "QL_BAD_STATE", "Invalid state number"},
    {113, "QL_BAD_KEY", "Invalid key number"},
    {114, "QL_FAIL", "Failure executing a Quillan function"},
    {115, "QL_BAD_LIGHT", "Invalid light number"},
    {116, "QL_BAD_DISP", "Invalid display number"},
    {117, "QL_BAD_INT", "Invalid hardware interrupt vector"},
    {118, "QL_BAD_MODE", "Invalid system mode"},
    {119, "QL_BAD_VOLUME", "Invalid volume number"},
    {120, "QL_NO_CPID", "No CPID information available for this channel"},
    {121, "QL_NOTIMP", "Function not implemented / available"},
    {122, "QL_SYS_BUSY", "System already started"},
    {123, "QL_DOS_ERROR", "Operating System error encountered"},
    {124, "QL_TIMEOUT", "Timeout waiting for a Quillan response or event"},
    {125, "QL_FILE_READ_ERROR", "Configuration file error"},
    {126, "QL_API_FAILURE", "Failure executing a Voice Board function"},
    {127, "QL_API_TIMEOUT", "Timeout waiting for a Voice Board response or event"},
    {128, "QL_QUEUE_EMPTY", "The hardware event queue was empty"},
    {129, "QL_STOP", "Another process has stopped a wait for event in the driver"},
    {130, "QL_CHANNEL_BUSY", "Quillan-PC channel is busy"},
    {131, "QL_CHAN_NOT_READY", "Quillan-PC channel has not been opened"},
    {132, "QL_NO_CARRIER", "Channel is not synchronized with switch"},
    {134, "QL_BAD_TIMEOUT", "Invalid timeout specified"},
    {135, "QL_BAD_CPID_PARMS", "Missing or invalid CPID parms"},
    {136, "QL_BAD_PARM", "Invalid QL-PC parameter"},
    {137, "QL_BAD_VALUE", "Invalid QL-PC parameter value"},
    {138, "QL_FILE_COPY_ERROR", "Unable to copy a QL-PC file"},
    {301, "QL_SC_OPEN_FAIL", "SCbus open failure"},
    {302, "QL_SC_INIT_FAIL", "SCbus initialization failure"},
    {303, "QL_SC_INV_CLOCK_MODE", "SCbus bad clock mode specified"},
    {304, "QL_SC_INV_CLOCK_SPEED", "SCbus bad clock speed specified"},
    {305, "QL_SC_INV_XLATE_MODE", "SCbus bad PCM translation specified"},
    {307, "QL_SC_CLKWD_FAIL", "SCbus watchdog failure"},
    {308, "QL_SC_INV_CHANNEL", "SCbus invalid channel specified"},
    {309, "QL_SC_INV_BEARER_CH", "SCbus invalid bearer channel specified"},
    {310, "QL_SC_INV_NUMTS", "SCbus invalid number of timeslots specified"},
    {311, "QL_SC_INV_EXTTS", "SCbus invalid external timeslot specified"},
    {312, "QL_SC_SETXMIT_FAIL", "Failure connecting a local transmit timeslot to an SCbus timeslot"},
    {313, "QL_SC_GETXMIT_FAIL", "Failure retrieving an SCbus transmit timeslot"},
    {314, "QL_SC_LISTEN_FAIL", "Failure connecting a local receive timeslot to an SCbus timeslot"},
    {315, "QL_SC_UNLISTEN_FAIL", "Failure breaking a local receive to SCbus timeslot connection"},
    {316, "QL_SC_BC_NOT_XMITTING", "SCbus bearer channel was never intialized to transmit"},
};

const char kEventTable[] =
    "1 QL_INV_NUMBER, 2 QL_ANSWER, 3 QL_CALL_BUSY, 4 QL_INTERCEPT, 5 QL_SILENCE, 6 QL_CHAN_REL, 7 QL_CHAN_REL_FAIL, "
    "8 QL_DROP_OK, 9 QL_DROP_FAIL, 10 QL_HOLD_OK, 11 QL_HOLD_FAIL, 12 QL_PARK_OK, 13 QL_PARK_FAIL, 14 QL_ON_HK_STATE, "
    "15 QL_OFF_HK_STATE, 16 QL_DISP_STABLE, 17 QL_DISP_TIMEOUT, 18 QL_KEY_PRESS, 19 QL_KEY_TIMEOUT, "
    "20 QL_LIGHT_CHANGE, 21 QL_LIGHT_TIMEOUT, 22 QL_XFER_FAIL, 23 QL_XFER_OK, 24 QL_MWI_FAIL, 25 QL_MWI_OK, "
    "26 QL_ON_HK, 27 QL_OFF_HK, 28 QL_RING_DETECTED, 29 QL_DIAL_OK, 30 QL_DIAL_FAIL, 31 QL_LC_OFF, 32 QL_LC_ON, "
    "33 QL_PK_FAIL, 34 QL_PK_OK, 35 QL_COMP_XFER_FAIL, 36 QL_COMP_XFER_OK, 37 QL_LIGHT_DARK, 38 QL_LIGHT_STEADY, "
    "39 QL_LIGHT_FLASH, 40 QL_LIGHT_WINK, 41 QL_LIGHT_BLINK, 42 QL_DIAL_VOICE_BOARD, 45 QL_ABORT_XFER_FAIL, "
    "46 QL_ABORT_XFER_OK, 48 QL_LINE_NOT_SEIZED, 49 QL_GLARE, 50 QL_LOSS_CARRIER, 51 QL_GAIN_CARRIER, "
    "52 QL_CLEAR_DISPLAY, 53 QL_CW_CHG, 54 QL_WAIT_DISP_OK, 55 QL_WAIT_DISP_TIMEOUT, 56 QL_MISC_LIGHT_CHANGE, "
    "114 QL_FAIL, 500 KWX_PHONE_HOOK_OFF, 501 KWX_PHONE_HOOK_ON, 502 KWX_VOICE_ACTIVE, 503 KWX_VOICE_INACTIVE, "
    "504 KWX_BUTTON_PRESS, 505 KWX_BUTTON_RELEASE, 4134 QL_LIGHT_STEADY_RED, 4135 QL_LIGHT_FLASH_RED, "
    "4136 QL_LIGHT_WINK_RED, 4137 QL_LIGHT_BLINK_RED";

const char kRawEventTable[] =
    "400 OSTREL_LAMP_OFF, 401 OSTREL_LAMP_ON, 402 OSTREL_LAMP_FLASH, 403 OSTREL_LAMP_FLUTTER, 404 OSTREL_LAMP_WINK, "
    "405 OSTREL_LAMP_FLICKER, 406 OSTREL_LAMP_MISC1, 407 OSTREL_VOICE_STATE, 408 OSTREL_RINGER_ENABLE, "
    "409 OSTREL_RINGER_DISABLE, 410 OSTREL_CALL_STATUS, 411 OSTREL_CHAN_INFO, 412 OSTREL_SK_BACKSPACE, "
    "413 OSTREL_SK_ADDHELD, 414 OSTREL_SK_BACKTOHELD, 415 OSTREL_SK_CONFERENCE, 416 OSTREL_SK_HANGUP, "
    "417 OSTREL_SK_WAIT, 418 OSTREL_SK_LEAVEMSG, 419 OSTREL_SK_MESSAGING, 420 OSTREL_SK_MUSICON, "
    "421 OSTREL_SK_MUSICOFF, 422 OSTREL_SK_NEWCALL, 423 OSTREL_SK_REDIAL, 424 OSTREL_SK_RELEASE, "
    "425 OSTREL_SK_SPLIT, 426 OSTREL_SK_TRADE, 427 OSTREL_SK_TRANSCONF";

// "code NAME, code NAME, ..." as pairs.
std::vector<std::pair<uint16_t, std::string>> parseNames(const std::string& table)
{
    std::vector<std::pair<uint16_t, std::string>> names;
    size_t at = 0;
    while (at < table.size()) {
        const size_t blank = table.find(' ', at);
        size_t comma = table.find(", ", blank);
        if (comma == std::string::npos)
            comma = table.size();
        names.emplace_back(static_cast<uint16_t>(std::stoi(table.substr(at, blank - at))),
                           table.substr(blank + 1, comma - blank - 1));
        at = comma + 2;
    }
    return names;
}

TEST(Texts, EveryResultCodeHasItsMnemonicAndText)
{
    ASSERT_EQ(std::size(kResultTable), 53u);
    ASSERT_EQ(resultTexts().size(), 53u);
    for (const Row& row : kResultTable) {
        EXPECT_STREQ(ql_get_err_mnemonic(row.code), row.mnemonic) << row.code;
        EXPECT_STREQ(ql_get_err_str(row.code), row.text) << row.code;
    }
}

TEST(Texts, AnUnknownResultGetsTheFallbackText)
{
    EXPECT_STREQ(ql_get_err_str(306), "0x132 is an unexpected Quillan-PC return code");
    EXPECT_STREQ(ql_get_err_mnemonic(0), "0x0 is an unexpected Quillan-PC return code");
    EXPECT_STREQ(ql_get_err_mnemonic(0xFFFF), "0xffff is an unexpected Quillan-PC return code");
}

TEST(Texts, EveryEventCodeHasItsName)
{
    const auto names = parseNames(kEventTable);
    ASSERT_EQ(names.size(), 64u);
    ASSERT_EQ(eventNames().size(), 64u);
    for (const auto& [code, name] : names)
        EXPECT_EQ(std::string(ql_get_evt_str(code)), name) << code;
    for (uint16_t unnamed : {43, 44, 47})
        EXPECT_EQ(std::string(ql_get_evt_str(unnamed)),
                  unknownEventText(unnamed)) << unnamed;
    EXPECT_STREQ(ql_get_evt_str(47), "0x2f is an unexpected Quillan-PC event code");
    EXPECT_STREQ(ql_get_evt_str(400), "0x190 is an unexpected Quillan-PC event code");
}

TEST(Texts, RawEventNamesAreTheTablesOnes)
{
    // The names themselves; that ql_get_raw_evt_str hands them out only once raw mode is
    // unlocked is the raw-mode test's.
    const auto names = parseNames(kRawEventTable);
    ASSERT_EQ(names.size(), 28u);
    ASSERT_EQ(rawEventNames().size(), 28u);
    for (const auto& [code, name] : names)
        EXPECT_EQ(std::string(findRawEventName(code)), name) << code;
}

TEST(Texts, ThreadsWithUnknownCodesDoNotShareTheirText)
{
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (uint16_t base = 1000; base < 1008; ++base) {
        threads.emplace_back([base, &mismatches] {
            for (int i = 0; i < 2000; ++i) {
                const char* text = ql_get_err_str(base);
                if (std::string(text) != unknownResultText(base))
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace api::tests
