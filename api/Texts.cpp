/*
 * Turns result and event codes into names and texts by searching three constant tables: results,
 * events and raw-mode events. The find functions return a pointer into a table, or null for a code
 * it lacks. The C functions at the end build on them: a known code yields the table's own string,
 * an unknown one a formatted sentence kept in a buffer of the calling thread. Only the raw event
 * call also asks RawMode whether the process has unlocked those names.
 */
#include "api/Texts.h"

#include <algorithm>
#include <array>

#include "api/RawMode.h"
#include "api/qlpcapi.h"
#include "platform/base/Format.h"

namespace api {

namespace {

// The array size must equal the number of rows. Too small a size does not compile, but too large a
// one does, and it adds rows with code 0 and null strings, which a search for code 0 could return.
// Change the size together with the rows. Order matters only if two rows share a code, since the
// search stops at the first match.
constexpr std::array<ResultText, 53> kResults = {{
    {QL_PK_FAIL, "QL_PK_FAIL", "Key press function failed"},
    {QL_OK, "QL_OK", "Function initiated or operated normally"},
    {QL_CMD_ERROR, "QL_CMD_ERROR", "Error occurred while implementing a host api command"},
    {QL_INVALID_REQUEST, "QL_INVALID_REQUEST", "Invalid request for current state of the phone line"},
    {QL_BD_FAIL, "QL_BD_FAIL", "Failure on the Quillan-PC board"},
    {QL_NO_DRVR, "QL_NO_DRVR", "No Quillan device driver present"},
    {QL_SYS_STOPPED, "QL_SYS_STOPPED", "System not started"},
    {QL_NO_BOARD, "QL_NO_BOARD", "Quillan driver is present but board is not installed"},
    {QL_BAD_APP, "QL_BAD_APP", "Invalid appearance number"},
    {QL_INV_STRING, " QL_INV_STRING", "Invalid character(s) found in dial string"},
    {QL_BAD_CHAN, "QL_BAD_CHAN", "Invalid channel number"},
    {QL_BUSY, "QL_BUSY", "Channel is already in use"},
    {QL_BAD_STATE, "QL_BAD_STATE", "Invalid state number"},
    {QL_BAD_KEY, "QL_BAD_KEY", "Invalid key number"},
    {QL_FAIL, "QL_FAIL", "Failure executing a Quillan function"},
    {QL_BAD_LIGHT, "QL_BAD_LIGHT", "Invalid light number"},
    {QL_BAD_DISP, "QL_BAD_DISP", "Invalid display number"},
    {QL_BAD_INT, "QL_BAD_INT", "Invalid hardware interrupt vector"},
    {QL_BAD_MODE, "QL_BAD_MODE", "Invalid system mode"},
    {QL_BAD_VOLUME, "QL_BAD_VOLUME", "Invalid volume number"},
    {QL_NO_CPID, "QL_NO_CPID", "No CPID information available for this channel"},
    {QL_NOTIMP, "QL_NOTIMP", "Function not implemented / available"},
    {QL_SYS_BUSY, "QL_SYS_BUSY", "System already started"},
    {QL_DOS_ERROR, "QL_DOS_ERROR", "Operating System error encountered"},
    {QL_TIMEOUT, "QL_TIMEOUT", "Timeout waiting for a Quillan response or event"},
    {QL_FILE_READ_ERROR, "QL_FILE_READ_ERROR", "Configuration file error"},
    {QL_API_FAILURE, "QL_API_FAILURE", "Failure executing a Voice Board function"},
    {QL_API_TIMEOUT, "QL_API_TIMEOUT", "Timeout waiting for a Voice Board response or event"},
    {QL_QUEUE_EMPTY, "QL_QUEUE_EMPTY", "The hardware event queue was empty"},
    {QL_STOP, "QL_STOP", "Another process has stopped a wait for event in the driver"},
    {QL_CHANNEL_BUSY, "QL_CHANNEL_BUSY", "Quillan-PC channel is busy"},
    {QL_CHAN_NOT_READY, "QL_CHAN_NOT_READY", "Quillan-PC channel has not been opened"},
    {QL_NO_CARRIER, "QL_NO_CARRIER", "Channel is not synchronized with switch"},
    {QL_BAD_TIMEOUT, "QL_BAD_TIMEOUT", "Invalid timeout specified"},
    {QL_BAD_CPID_PARMS, "QL_BAD_CPID_PARMS", "Missing or invalid CPID parms"},
    {QL_BAD_PARM, "QL_BAD_PARM", "Invalid QL-PC parameter"},
    {QL_BAD_VALUE, "QL_BAD_VALUE", "Invalid QL-PC parameter value"},
    {QL_FILE_COPY_ERROR, "QL_FILE_COPY_ERROR", "Unable to copy a QL-PC file"},
    {QL_SC_OPEN_FAIL, "QL_SC_OPEN_FAIL", "SCbus open failure"},
    {QL_SC_INIT_FAIL, "QL_SC_INIT_FAIL", "SCbus initialization failure"},
    {QL_SC_INV_CLOCK_MODE, "QL_SC_INV_CLOCK_MODE", "SCbus bad clock mode specified"},
    {QL_SC_INV_CLOCK_SPEED, "QL_SC_INV_CLOCK_SPEED", "SCbus bad clock speed specified"},
    {QL_SC_INV_XLATE_MODE, "QL_SC_INV_XLATE_MODE", "SCbus bad PCM translation specified"},
    {QL_SC_CLKWD_FAIL, "QL_SC_CLKWD_FAIL", "SCbus watchdog failure"},
    {QL_SC_INV_CHANNEL, "QL_SC_INV_CHANNEL", "SCbus invalid channel specified"},
    {QL_SC_INV_BEARER_CH, "QL_SC_INV_BEARER_CH", "SCbus invalid bearer channel specified"},
    {QL_SC_INV_NUMTS, "QL_SC_INV_NUMTS", "SCbus invalid number of timeslots specified"},
    {QL_SC_INV_EXTTS, "QL_SC_INV_EXTTS", "SCbus invalid external timeslot specified"},
    {QL_SC_SETXMIT_FAIL, "QL_SC_SETXMIT_FAIL", "Failure connecting a local transmit timeslot to an SCbus timeslot"},
    {QL_SC_GETXMIT_FAIL, "QL_SC_GETXMIT_FAIL", "Failure retrieving an SCbus transmit timeslot"},
    {QL_SC_LISTEN_FAIL, "QL_SC_LISTEN_FAIL", "Failure connecting a local receive timeslot to an SCbus timeslot"},
    {QL_SC_UNLISTEN_FAIL, "QL_SC_UNLISTEN_FAIL", "Failure breaking a local receive to SCbus timeslot connection"},
    {QL_SC_BC_NOT_XMITTING, "QL_SC_BC_NOT_XMITTING", "SCbus bearer channel was never intialized to transmit"},
}};

// The # operator takes the argument as it is spelled, before any macro expansion, so the name is
// the symbol itself even where the symbol is a macro for a number. Code and name therefore cannot
// drift apart, as they could if each were typed by hand.
#define QL_EVENT(name) {name, #name}

// QL_PK_FAIL and QL_FAIL stand here and in kResults as well. A code therefore has a meaning only
// together with the table it is looked up in: as a result QL_FAIL yields its sentence from
// ql_get_err_str, as an event its bare name from ql_get_evt_str.
constexpr std::array<EventName, 64> kEvents = {{
    QL_EVENT(QL_INV_NUMBER),
    QL_EVENT(QL_ANSWER),
    QL_EVENT(QL_CALL_BUSY),
    QL_EVENT(QL_INTERCEPT),
    QL_EVENT(QL_SILENCE),
    QL_EVENT(QL_CHAN_REL),
    QL_EVENT(QL_CHAN_REL_FAIL),
    QL_EVENT(QL_DROP_OK),
    QL_EVENT(QL_DROP_FAIL),
    QL_EVENT(QL_HOLD_OK),
    QL_EVENT(QL_HOLD_FAIL),
    QL_EVENT(QL_PARK_OK),
    QL_EVENT(QL_PARK_FAIL),
    QL_EVENT(QL_ON_HK_STATE),
    QL_EVENT(QL_OFF_HK_STATE),
    QL_EVENT(QL_DISP_STABLE),
    QL_EVENT(QL_DISP_TIMEOUT),
    QL_EVENT(QL_KEY_PRESS),
    QL_EVENT(QL_KEY_TIMEOUT),
    QL_EVENT(QL_LIGHT_CHANGE),
    QL_EVENT(QL_LIGHT_TIMEOUT),
    QL_EVENT(QL_XFER_FAIL),
    QL_EVENT(QL_XFER_OK),
    QL_EVENT(QL_MWI_FAIL),
    QL_EVENT(QL_MWI_OK),
    QL_EVENT(QL_ON_HK),
    QL_EVENT(QL_OFF_HK),
    QL_EVENT(QL_RING_DETECTED),
    QL_EVENT(QL_DIAL_OK),
    QL_EVENT(QL_DIAL_FAIL),
    QL_EVENT(QL_LC_OFF),
    QL_EVENT(QL_LC_ON),
    QL_EVENT(QL_PK_FAIL),
    QL_EVENT(QL_PK_OK),
    QL_EVENT(QL_COMP_XFER_FAIL),
    QL_EVENT(QL_COMP_XFER_OK),
    QL_EVENT(QL_LIGHT_DARK),
    QL_EVENT(QL_LIGHT_STEADY),
    QL_EVENT(QL_LIGHT_FLASH),
    QL_EVENT(QL_LIGHT_WINK),
    QL_EVENT(QL_LIGHT_BLINK),
    QL_EVENT(QL_DIAL_VOICE_BOARD),
    QL_EVENT(QL_ABORT_XFER_FAIL),
    QL_EVENT(QL_ABORT_XFER_OK),
    QL_EVENT(QL_LINE_NOT_SEIZED),
    QL_EVENT(QL_GLARE),
    QL_EVENT(QL_LOSS_CARRIER),
    QL_EVENT(QL_GAIN_CARRIER),
    QL_EVENT(QL_CLEAR_DISPLAY),
    QL_EVENT(QL_CW_CHG),
    QL_EVENT(QL_WAIT_DISP_OK),
    QL_EVENT(QL_WAIT_DISP_TIMEOUT),
    QL_EVENT(QL_MISC_LIGHT_CHANGE),
    QL_EVENT(QL_FAIL),
    QL_EVENT(KWX_PHONE_HOOK_OFF),
    QL_EVENT(KWX_PHONE_HOOK_ON),
    QL_EVENT(KWX_VOICE_ACTIVE),
    QL_EVENT(KWX_VOICE_INACTIVE),
    QL_EVENT(KWX_BUTTON_PRESS),
    QL_EVENT(KWX_BUTTON_RELEASE),
    QL_EVENT(QL_LIGHT_STEADY_RED),
    QL_EVENT(QL_LIGHT_FLASH_RED),
    QL_EVENT(QL_LIGHT_WINK_RED),
    QL_EVENT(QL_LIGHT_BLINK_RED),
}};

// Kept apart from kEvents so that the ordinary event lookup never finds these names. A raw event
// added to kEvents instead would be named by ql_get_evt_str even while raw mode is locked.
constexpr std::array<EventName, 28> kRawEvents = {{
    QL_EVENT(OSTREL_LAMP_OFF),
    QL_EVENT(OSTREL_LAMP_ON),
    QL_EVENT(OSTREL_LAMP_FLASH),
    QL_EVENT(OSTREL_LAMP_FLUTTER),
    QL_EVENT(OSTREL_LAMP_WINK),
    QL_EVENT(OSTREL_LAMP_FLICKER),
    QL_EVENT(OSTREL_LAMP_MISC1),
    QL_EVENT(OSTREL_VOICE_STATE),
    QL_EVENT(OSTREL_RINGER_ENABLE),
    QL_EVENT(OSTREL_RINGER_DISABLE),
    QL_EVENT(OSTREL_CALL_STATUS),
    QL_EVENT(OSTREL_CHAN_INFO),
    QL_EVENT(OSTREL_SK_BACKSPACE),
    QL_EVENT(OSTREL_SK_ADDHELD),
    QL_EVENT(OSTREL_SK_BACKTOHELD),
    QL_EVENT(OSTREL_SK_CONFERENCE),
    QL_EVENT(OSTREL_SK_HANGUP),
    QL_EVENT(OSTREL_SK_WAIT),
    QL_EVENT(OSTREL_SK_LEAVEMSG),
    QL_EVENT(OSTREL_SK_MESSAGING),
    QL_EVENT(OSTREL_SK_MUSICON),
    QL_EVENT(OSTREL_SK_MUSICOFF),
    QL_EVENT(OSTREL_SK_NEWCALL),
    QL_EVENT(OSTREL_SK_REDIAL),
    QL_EVENT(OSTREL_SK_RELEASE),
    QL_EVENT(OSTREL_SK_SPLIT),
    QL_EVENT(OSTREL_SK_TRADE),
    QL_EVENT(OSTREL_SK_TRANSCONF),
}};

#undef QL_EVENT

// Works for both row types because it touches nothing but their code member. The search is linear
// and needs no sorted table. The pointer it returns leads into the table passed in, so that table
// must outlive it; the ones used here are constants that last as long as the process.
template<typename Table>
auto findCode(const Table& table, uint16_t code) -> const typename Table::value_type*
{
    const auto it = std::find_if(table.begin(), table.end(), [code](const auto& e) { return e.code == code; });
    return it == table.end() ? nullptr : &*it;
}

// The fallback texts live in a buffer of the calling thread, so concurrent callers never see each
// other's text; the text stays valid until that thread's next unknown code.
char* keepText(std::string& buffer, std::string text)
{
    // The assignment replaces the previous text, so a pointer returned earlier from the same
    // buffer must no longer be used. The buffer has to outlive the call, which is why callers pass
    // a thread_local string and not a plain local one.
    buffer = std::move(text);
    return buffer.data();
}

} // namespace

std::span<const ResultText> resultTexts() { return kResults; }
std::span<const EventName> eventNames() { return kEvents; }
// This view and findRawEventName do not ask whether raw mode is unlocked; that check sits in
// ql_get_raw_evt_str alone. Code that shows raw names by another route has to make the check
// itself.
std::span<const EventName> rawEventNames() { return kRawEvents; }

const ResultText* findResult(uint16_t code) { return findCode(kResults, code); }

// Null means the code is not in the table. The caller chooses the fallback, which lets it decide
// where the formatted text is stored.
const char* findEventName(uint16_t code)
{
    const EventName* entry = findCode(kEvents, code);
    return entry ? entry->name : nullptr;
}

const char* findRawEventName(uint16_t code)
{
    const EventName* entry = findCode(kRawEvents, code);
    return entry ? entry->name : nullptr;
}

// Shared by ql_get_err_str, ql_get_err_mnemonic and mnemonicFor, so an unknown result code reads
// the same whether its text or its mnemonic was asked for.
std::string unknownResultText(uint16_t code)
{
    return platform::base::formatText("0x%lx is an unexpected Quillan-PC return code", code);
}

std::string unknownEventText(uint16_t code)
{
    return platform::base::formatText("0x%lx is an unexpected Quillan-PC event code", code);
}

// Returns a string of its own, not a pointer into a thread's buffer, so the caller may keep it
// across further lookups, including those of unknown codes.
std::string mnemonicFor(uint16_t code)
{
    const ResultText* entry = findResult(code);
    return entry ? std::string(entry->mnemonic) : unknownResultText(code);
}

} // namespace api

// The library hands out its constant texts as the interface's char*; callers only read them.
extern "C" {

// A known code returns a string literal, valid for the whole process and shared by all threads;
// writing through the char* would be undefined behaviour. Only an unknown code uses the buffer. A
// caller that cannot tell which it got should copy the text before asking again.
char* ql_get_err_str(QL_RETURN_STATUS_T error_code)
{
    thread_local std::string buffer;
    if (const api::ResultText* entry = api::findResult(error_code))
        return const_cast<char*>(entry->text);
    return api::keepText(buffer, api::unknownResultText(error_code));
}

char* ql_get_err_mnemonic(QL_RETURN_STATUS_T error_code)
{
    // This buffer is separate from the one in ql_get_err_str, so the text and the mnemonic of an
    // unknown code can be fetched one after the other and used in the same print call.
    thread_local std::string buffer;
    if (const api::ResultText* entry = api::findResult(error_code))
        return const_cast<char*>(entry->mnemonic);
    return api::keepText(buffer, api::unknownResultText(error_code));
}

// Searches kEvents only: a raw-mode code missing from that table gets the fallback text here,
// whether or not raw mode is unlocked.
char* ql_get_evt_str(USHORT_T event_code)
{
    thread_local std::string buffer;
    if (const char* name = api::findEventName(event_code))
        return const_cast<char*>(name);
    return api::keepText(buffer, api::unknownEventText(event_code));
}

char* ql_get_raw_evt_str(USHORT_T event_code)
{
    thread_local std::string buffer;
    // Locked, the raw names do not exist for the process: every code is unknown.
    if (api::RawMode::unlocked()) {
        // The lock is asked at each call, so a code reported as unknown before the unlock gets its
        // name afterwards. Only the raw table is searched; there is no second try in kEvents, so a
        // caller handling both kinds of event has to pick the right function.
        if (const char* name = api::findRawEventName(event_code))
            return const_cast<char*>(name);
    }
    return api::keepText(buffer, api::unknownEventText(event_code));
}

} // extern "C"
