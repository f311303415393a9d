// The channel and board commands: the bytes each call sends, what it takes from the answer, and
// the calls with checks of their own.

#include <gmock/gmock.h>

#include <cstring>
#include <functional>

#include "api/tests/ApiFixture.h"

namespace api::tests {
namespace {

using ::testing::ElementsAreArray;

class OperationsTest : public ApiTest {
protected:
    // The single command a call sent.
    SentCommand only()
    {
        // The list is read without being cleared, so a test that makes a second call has to clear
        // it first or the count here is 2. The size check does not end the test, which is why an
        // empty list gives a default command instead of reaching front().
        const auto sent = fake().commands();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? SentCommand{} : sent.front();
    }

    // Answers every command with these bytes from offset 0 and status 101.
    void answer(std::vector<uint8_t> bytes)
    {
        // The bytes are captured by value because the responder runs later, after this function's
        // argument is gone.
        fake().setResponder([bytes](const SentCommand&, std::span<uint8_t> data, uint32_t& status) {
            // The shorter length wins: a long answer is cut to the call's buffer, and after a
            // short one the rest of the buffer keeps what it held.
            std::copy_n(bytes.begin(), std::min(bytes.size(), data.size()), data.begin());
            status = QL_OK;
            return KWXIF_SUCCESS;
        });
    }
};

// One row of the table. The call is stored as a function so that it runs inside the loop, after
// the recorded commands have been cleared, and not while the table is built.
struct GoldenCase {
    const char* name;
    std::function<QL_RETURN_STATUS_T()> call;
    Path path;
    uint32_t code;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> padded(std::vector<uint8_t> head, size_t size)
{
    // A head longer than the size would be cut here without notice, so the size has to be the full
    // length of the command.
    head.resize(size, 0);
    return head;
}

TEST_F(OperationsTest, EachCommandSendsTheBytesOfItsLayout)
{
    startAndOpen(5);
    // The lambdas in the table capture nothing, so the objects they use need static storage.
    static char number[] = "12345";
    static QL_CPID_PARMS parms{};
    parms.aging = 0x0102;
    parms.max_extn_len = 5;
    parms.min_extn_len = 3;
    std::strcpy(parms.leading_dn, "9");
    std::strcpy(parms.mwi_on, "*1");
    std::strcpy(parms.mwi_off, "#1");
    // Built by offset: three 16-bit numbers fill bytes 0 to 5, with 0x0102 as 02 01, and the
    // leading digits start at 6. Each resize then fills with zeros up to the next field, at 26 and
    // at 36, and finally to the command's 52 bytes.
    std::vector<uint8_t> parmBytes = {0x02, 0x01, 5, 0, 3, 0, '9'};
    parmBytes.resize(26, 0);
    parmBytes.insert(parmBytes.end(), {'*', '1'});
    parmBytes.resize(36, 0);
    parmBytes.insert(parmBytes.end(), {'#', '1'});
    parmBytes.resize(52, 0);

    // Numbers are sent low byte first, and some arguments are narrowed on the way. drop_call
    // passes 0x10002 but sends 02 00, since only 16 bits go out, whereas wait_display sends its
    // last argument, 0x10000, in full as 00 00 01 00. A delay of 300 is 0x012C and so goes out as
    // 2C 01.
    const GoldenCase cases[] = {
        {"abort_xfer", [] { return ql_abort_xfer(5); }, Path::Channel, 1, {0, 0, 0, 0}},
        {"complete_xfer", [] { return ql_complete_xfer(5); }, Path::Channel, 3, {0, 0, 0, 0}},
        {"dial", [] { return ql_dial(5, number); }, Path::Channel, 4, padded({'1', '2', '3', '4', '5'}, 40)},
        {"drop_call", [] { return ql_drop_call(5, 0x10002); }, Path::Channel, 5, {0x02, 0x00}},
        {"mwi", [] { return ql_mwi(5, '1', number, 3); }, Path::Channel, 17,
         [] {
             // The order of the arguments is not the order of the bytes: the last argument, 3,
             // comes first, the number starts at 2 in a field of 20, and the character passed
             // second lands at 22.
             auto b = padded({3, 0, '1', '2', '3', '4', '5'}, 24);
             b[22] = '1';
             return b;
         }()},
        {"set_detect_mask", [] { return ql_set_detect_mask(5, 0x0013, 0xFFFF); }, Path::Channel, 19,
         {0x13, 0x00, 0xFF, 0xFF}},
        {"set_cpid_parms", [] { return ql_set_cpid_parms(5, &parms); }, Path::Channel, 20, parmBytes},
        {"set_key", [] { return ql_set_key(5, 0x21); }, Path::Channel, 23, {0x21, 0}},
        {"set_light", [] { return ql_set_light(5, 2, 7, 'F'); }, Path::Channel, 24, {2, 0, 7, 0, 'F', 0}},
        {"set_line_state", [] { return ql_set_line_state(5, 1, 0); }, Path::Channel, 25, {1, 0, 0, 0}},
        {"set_ring_delay", [] { return ql_set_ring_delay(5, 300); }, Path::Channel, 27, {0x2C, 0x01}},
        {"set_key_state", [] { return ql_set_key_state(5, 9, 0x01020304); }, Path::Channel, 30,
         {9, 0, 0, 0, 4, 3, 2, 1}},
        {"xfer", [] { return ql_xfer(5, number, 2, 1); }, Path::Channel, 33,
         padded({1, 0, 2, 0, '1', '2', '3', '4', '5'}, 24)},
        {"press_key", [] { return ql_press_key(5, 0x0107); }, Path::Channel, 35, {0x07, 0x01}},
        {"seize_line", [] { return ql_seize_line(5, 2); }, Path::Channel, 36, {2, 0}},
        {"wait_display", [] { return ql_wait_display(5, 1, 500, 0x10000); }, Path::Channel, 37,
         {1, 0, 0, 0, 0xF4, 0x01, 0, 0, 0, 0, 1, 0}},
        {"set_channel", [] { return ql_set_channel(5, 1); }, Path::Channel, 74, {1, 0}},
        {"set_interdigit_char", [] { return ql_set_interdigit_char(0, '*'); }, Path::Board, 75,
         {0, 0, 100, 0, '*', 0, 0, 0, 0, 0, 0, 0}},
        {"set_interdigit_delay", [] { return ql_set_interdigit_delay(0, 250); }, Path::Board, 75,
         {0, 0, 101, 0, 0, 0, 0, 0, 250, 0, 0, 0}},
        {"set_trace_mask board", [] { return ql_set_trace_mask(0, 0x0103, 0x0012, 0x3456); }, Path::Board, 95,
         {0x03, 0x01, 0x12, 0x00, 0x56, 0x34}},
    };
    for (const GoldenCase& c : cases) {
        // Without this the commands of earlier rows would still be in the list and only() would
        // fail from the second row on.
        fake().clearCommands();
        EXPECT_EQ(c.call(), QL_OK) << c.name;
        const SentCommand sent = only();
        EXPECT_EQ(sent.path, c.path) << c.name;
        EXPECT_EQ(sent.code, c.code) << c.name;
        // The matcher compares the length as well, so missing or extra trailing zeros fail the
        // row.
        EXPECT_THAT(sent.data, ElementsAreArray(c.bytes)) << c.name;
        if (c.path == Path::Channel) {
            // Channels count from 1 and ports from 0, so channel 5 is port 4. Rows that go to the
            // board are not checked for a port.
            EXPECT_EQ(sent.port, 4u) << c.name;
        }
    }
}

TEST_F(OperationsTest, TextsAreCutToTheirFieldLessOne)
{
    startAndOpen(5);
    // Fifty digits against a field of 40: the first 39 are kept and byte 39 is the terminating
    // zero.
    std::string digits(50, '7');
    ASSERT_EQ(ql_dial(5, digits.data()), QL_OK);
    SentCommand sent = only();
    // This check has to end the test on failure, because the lines below index up to byte 39.
    ASSERT_EQ(sent.data.size(), 40u);
    EXPECT_EQ(std::string(sent.data.begin(), sent.data.begin() + 39), std::string(39, '7'));
    EXPECT_EQ(sent.data[39], 0);

    fake().clearCommands();
    std::string longNumber(30, '3');
    ASSERT_EQ(ql_xfer(5, longNumber.data(), 1, 1), QL_OK);
    sent = only();
    // The transfer's number starts at 4, after two 16-bit values, and has 20 bytes: 19 digits at 4
    // to 22, then the zero at 23.
    EXPECT_EQ(std::string(sent.data.begin() + 4, sent.data.begin() + 23), std::string(19, '3'));
    EXPECT_EQ(sent.data[23], 0);

    fake().clearCommands();
    ASSERT_EQ(ql_mwi(5, '0', longNumber.data(), 1), QL_OK);
    sent = only();
    EXPECT_EQ(std::string(sent.data.begin() + 2, sent.data.begin() + 21), std::string(19, '3'));
    EXPECT_EQ(sent.data[21], 0);
    // The character behind the number survives an overlong text, which shows that the cut happens
    // before byte 22.
    EXPECT_EQ(sent.data[22], '0');

    EXPECT_EQ(ql_dial(5, nullptr), QL_BAD_PARM);
    EXPECT_EQ(ql_xfer(5, nullptr, 0, 0), QL_BAD_PARM);
    EXPECT_EQ(ql_mwi(5, '1', nullptr, 0), QL_BAD_PARM);
}

TEST_F(OperationsTest, AnswersAreTakenFromTheirOffsets)
{
    startAndOpen(5);
    // The two 0xEE bytes lie past the 16-bit state. They would show up in the result if the call
    // took four bytes.
    answer({0x53, 0x00, 0xEE, 0xEE});
    // The caller's variable starts with a pattern so that the width of the write can be seen:
    // 0x0053 replaces the low half and 0xAAAA stays in the high half. A caller therefore has to
    // set the variable to zero before the call if it reads all 32 bits.
    UINT_T state = 0xAAAAAAAAu;
    ASSERT_EQ(ql_get_light(5, 3, 8, &state), QL_OK);
    EXPECT_EQ(state, 0xAAAA0053u); // a 16-bit state
    EXPECT_THAT(only().data, ElementsAreArray({8, 0, 3, 0, 0, 0})); // button, then light

    answer({0x04, 0x00});
    // Starting from zero gives 4 whether two or four bytes are written, so this part checks the
    // value but not the width.
    UINT_T type = 0;
    ASSERT_EQ(ql_get_pbx_type(5, &type), QL_OK);
    EXPECT_EQ(type, 4u);
    UINT_T carrier = 0;
    ASSERT_EQ(ql_get_carrier_state(5, &carrier), QL_OK);
    EXPECT_EQ(carrier, 4u);

    answer({1});
    unsigned char line = 9;
    ASSERT_EQ(ql_get_line_state(5, &line), QL_OK);
    EXPECT_EQ(line, 1);

    // One responder serves both calls below. Here all four bytes count, low byte first, giving
    // 0x12345678.
    answer({0x78, 0x56, 0x34, 0x12});
    KWX_PHONE_STATE phone{};
    ASSERT_EQ(kwx_get_phone_state(5, &phone), QL_OK);
    EXPECT_EQ(phone.hook_state, 0x12345678u);
    KWX_VOICE_STATE voice{};
    ASSERT_EQ(kwx_get_voice_state(5, &voice), QL_OK);
    EXPECT_EQ(voice.voice_state, 0x12345678u);

    answer({1, 0, 2, 0, 0x33, 0x00});
    QL_SWITCH_INFO sw{};
    ASSERT_EQ(ql_get_switch_info(0, &sw), QL_OK);
    EXPECT_EQ(sw.integration_type, 1);
    EXPECT_EQ(sw.switch_type, 2);
    EXPECT_EQ(sw.phone_set_code, 0x33);
}

TEST_F(OperationsTest, OutputsAreWrittenOnlyOnSuccess)
{
    startAndOpen(5);
    fake().setResponder([](const SentCommand&, std::span<uint8_t> data, uint32_t& status) {
        // The buffer is filled although the status is an error, so a call that copied before
        // checking the status would leave 0x55 in the caller's variable. The transport itself
        // reports success; the failure is in the status alone.
        std::fill(data.begin(), data.end(), 0x55);
        status = QL_BAD_LIGHT;
        return KWXIF_SUCCESS;
    });
    UINT_T state = 7;
    EXPECT_EQ(ql_get_light(5, 1, 1, &state), QL_BAD_LIGHT);
    EXPECT_EQ(state, 7u);
    QL_CPID cpid;
    // The record is set to a value other than the responder's 0x55, so an untouched byte can be
    // told from a copied one.
    std::memset(&cpid, 0x11, sizeof cpid);
    EXPECT_EQ(ql_get_cpid(5, 1, &cpid), QL_BAD_LIGHT);
    EXPECT_EQ(cpid.reason, 0x11);
}

// The caller-id answer as the board gives it: two bytes, then the 48-byte record.
std::vector<uint8_t> cpidAnswer(const std::string& calling, const std::string& called, char reason)
{
    std::vector<uint8_t> bytes(50, 0);
    // The calling number may have at most 20 characters and the called one at most 24. The
    // subtraction is unsigned, so a longer text would wrap to a huge padding length.
    std::string callingField = calling + std::string(20 - calling.size(), ' ');
    std::string calledField = called + std::string(24 - called.size(), ' ');
    // The places are the record's own offsets plus the two leading bytes: 0 + 2, 20 + 2 for the
    // called number and 44 + 2 for the reason.
    std::copy(callingField.begin(), callingField.end(), bytes.begin() + 2);
    std::copy(calledField.begin(), calledField.end(), bytes.begin() + 22);
    bytes[46] = static_cast<uint8_t>(reason);
    return bytes;
}

TEST_F(OperationsTest, CallerIdentificationAndItsSpreadForm)
{
    startAndOpen(5);
    answer(cpidAnswer("5551234", "", 'D'));
    QL_CPID cpid{};
    ASSERT_EQ(ql_get_cpid(5, 2, &cpid), QL_OK);
    // The request is as long as the answer, 50 bytes, with the second argument in the first two
    // and zeros behind it.
    EXPECT_THAT(only().data, ElementsAreArray(padded({2, 0}, 50)));
    EXPECT_EQ(std::string(cpid.calling_number, 7), "5551234");
    EXPECT_EQ(cpid.reason, 'D');

    // No called number: an external call.
    QL_CPID_EX ex{};
    ASSERT_EQ(ql_get_Xtended_cpid(5, 2, &ex), QL_OK);
    // This is a view of the record, not a copy, so the checks further down see what each later
    // call writes into it.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&ex);
    EXPECT_EQ(bytes[0], 'E');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 50), 7), "5551234");
    EXPECT_EQ(bytes[95], 'D');
    EXPECT_EQ(bytes[1], 0); // the internal fields stay empty

    // With both numbers present the call counts as internal. The record still holds the external
    // call's data, so the check of byte 50 below also shows that the old external number is
    // cleared.
    answer(cpidAnswer("201", "305", ' '));
    ASSERT_EQ(ql_get_Xtended_cpid(5, 2, &ex), QL_OK);
    EXPECT_EQ(bytes[0], 'I');
    // The called number comes first in the spread record, at 1, and the calling one at 13, the
    // reverse of the order in the board's answer.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1), 3), "305");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 13), 3), "201");
    EXPECT_EQ(bytes[50], 0);
    // Each field a zero-terminated text without the board's padding, cut to the field.
    EXPECT_STREQ(ex.int_called, "305");
    EXPECT_STREQ(ex.int_calling, "201");
    // Thirteen digits meet fields of 12 bytes, so 11 digits and a zero remain: 3055550123456
    // becomes 30555501234.
    answer(cpidAnswer("2015550123456", "3055550123456", ' '));
    ASSERT_EQ(ql_get_Xtended_cpid(5, 2, &ex), QL_OK);
    // The bounded length keeps the comparison inside the field even if the terminating zero were
    // missing.
    EXPECT_EQ(std::string(ex.int_called, strnlen(ex.int_called, sizeof ex.int_called)), "30555501234");
    EXPECT_EQ(ex.int_called[sizeof ex.int_called - 1], '\0');
    EXPECT_EQ(ex.int_calling[sizeof ex.int_calling - 1], '\0');
}

TEST_F(OperationsTest, TheExtendedCallerIdentificationIsReadInTwoHalves)
{
    startAndOpen(5);
    fake().setResponder([](const SentCommand& command, std::span<uint8_t> data, uint32_t& status) {
        // Byte 2 of the request picks the half. Half 0 answers with the values 0 to 47 and half 1
        // with 48 to 95, so each byte of the joined record equals its own offset.
        const uint8_t half = command.data[2];
        for (size_t i = 0; i < 48; ++i)
            data[i] = static_cast<uint8_t>(half * 48 + i);
        status = QL_OK;
        return KWXIF_SUCCESS;
    });
    QL_CPID_EX ex{};
    ASSERT_EQ(ql_get_cpid_ex(5, 3, &ex), QL_OK);
    const auto sent = fake().commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(sent[0].data, ElementsAreArray(padded({3, 0, 0, 0}, 52)));
    EXPECT_THAT(sent[1].data, ElementsAreArray(padded({3, 0, 1, 0}, 52)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&ex);
    // Halves joined in the wrong order would already fail at byte 0, which would then be 48.
    for (size_t i = 0; i < sizeof ex; ++i)
        ASSERT_EQ(bytes[i], i) << i;
}

// Command 38's answer: the header at 4, the half's text at 8.
void displayHalf(std::span<uint8_t> data, uint8_t half)
{
    // These four bytes are the record's header, the part in front of its rows. Both halves carry
    // it, and the buffer needs 8 + 82 = 90 bytes.
    data[4] = 'Z';
    data[5] = 1;
    data[6] = 17;
    data[7] = 0;
    for (size_t i = 0; i < 82; ++i)
        data[8 + i] = static_cast<uint8_t>('A' + half);
}

TEST_F(OperationsTest, TheDisplayIsReadInTwoHalves)
{
    startAndOpen(5);
    fake().setResponder([](const SentCommand& command, std::span<uint8_t> data, uint32_t& status) {
        EXPECT_EQ(data.size(), 90u);
        displayHalf(data, command.data[2]);
        status = QL_OK;
        return KWXIF_SUCCESS;
    });
    QL_DISPLAY_EX display{};
    ASSERT_EQ(ql_get_display_ex(5, 1, &display), QL_OK);
    const auto sent = fake().commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(sent[0].data, ElementsAreArray(padded({1, 0, 0, 0}, 90)));
    EXPECT_THAT(sent[1].data, ElementsAreArray(padded({1, 0, 1, 0}, 90)));
    EXPECT_EQ(display.last_char, 'Z');
    EXPECT_EQ(display.current_row, 1);
    EXPECT_EQ(display.current_column, 17);
    // The text is checked as one run of 164 characters, because a half ends after 82 whatever the
    // length of a row.
    const char* text = &display.row[0][0];
    EXPECT_EQ(std::string(text, 82), std::string(82, 'A'));
    EXPECT_EQ(std::string(text + 82, 82), std::string(82, 'B'));
}

TEST_F(OperationsTest, ADisplayReadThatFailsHalfWayLeavesTheHeader)
{
    startAndOpen(5);
    fake().setResponder([](const SentCommand& command, std::span<uint8_t> data, uint32_t& status) {
        // The second request fails in the transport and no status is set. The call turns that into
        // QL_CMD_ERROR.
        if (command.data[2] == 1)
            return KWXIF_REQUEST_FAILED;
        displayHalf(data, 0);
        status = QL_OK;
        return KWXIF_SUCCESS;
    });
    QL_DISPLAY_EX display;
    std::memset(&display, 0x2E, sizeof display);
    EXPECT_EQ(ql_get_display_ex(5, 1, &display), QL_CMD_ERROR);
    // The header keeps the fill value although the first half brought one, so it is stored only
    // after both halves have arrived. The text is not held back in the same way: the first 82
    // characters are already in the caller's record, and the rest, from index 82, is untouched.
    // After an error the record is thus a mixture of old and new.
    EXPECT_EQ(display.last_char, 0x2E);
    EXPECT_EQ(display.current_column, 0x2E);
    EXPECT_EQ(display.row[0][0], 'A');
    EXPECT_EQ((&display.row[0][0])[82], 0x2E);
}

TEST_F(OperationsTest, TheShortDisplayTakesTheBoardsRecord)
{
    startAndOpen(5);
    // Two bytes precede the record, so its offsets move by two: the column is at 2, the row at 3
    // and the last character at 5. The text begins at 4 + 2 = 6, and the second row 40 characters
    // later at 46, which makes 6 + 80 = 86 bytes.
    std::vector<uint8_t> bytes = {0, 0, 12, 1, 0, 'x'};
    bytes.resize(86, ' ');
    bytes[6] = 'H';
    bytes[46] = 'W';
    answer(bytes);
    QL_DISPLAY display{};
    ASSERT_EQ(ql_get_display(5, 2, &display), QL_OK);
    EXPECT_EQ(display.cursor_column, 12);
    EXPECT_EQ(display.cursor_row, 1);
    EXPECT_EQ(display.last_char, 'x');
    EXPECT_EQ(display.row[0][0], 'H');
    EXPECT_EQ(display.row[1][0], 'W');
    EXPECT_EQ(only().data.size(), 86u);
}

TEST_F(OperationsTest, SetParmBranches)
{
    startAndOpen(5);
    uint32_t value = 0x01020304;
    char character = '#';

    // The first argument is a channel for this parameter and a board number for 100 and 101 below.
    // The record shows the difference in its first field, 1 here and 0 there.
    ASSERT_EQ(ql_set_parm(5, 2, &value), QL_OK);
    SentCommand sent = only();
    EXPECT_EQ(sent.path, Path::Channel);
    EXPECT_THAT(sent.data, ElementsAreArray({1, 0, 2, 0, 0, 0, 0, 0, 4, 3, 2, 1}));

    fake().clearCommands();
    // The parameter's number decides what the pointer must point to: a single character for 100,
    // stored at byte 4, and a 32-bit value for 101, stored at byte 8.
    ASSERT_EQ(ql_set_parm(0, 100, &character), QL_OK);
    sent = only();
    EXPECT_EQ(sent.path, Path::Board);
    EXPECT_THAT(sent.data, ElementsAreArray<uint8_t>({0, 0, 100, 0, '#', 0, 0, 0, 0, 0, 0, 0}));

    fake().clearCommands();
    ASSERT_EQ(ql_set_parm(0, 101, &value), QL_OK);
    EXPECT_THAT(only().data, ElementsAreArray({0, 0, 101, 0, 0, 0, 0, 0, 4, 3, 2, 1}));

    // 102 only on PBX type 2: the type is asked first.
    uint16_t pbxType = 4;
    // The type is captured by reference, so changing the variable later changes the answer without
    // a new responder.
    fake().setResponder([&](const SentCommand& command, std::span<uint8_t> data, uint32_t& status) {
        if (command.code == 14)
            std::memcpy(data.data(), &pbxType, sizeof pbxType);
        status = QL_OK;
        return KWXIF_SUCCESS;
    });
    fake().clearCommands();
    EXPECT_EQ(ql_set_parm(5, 102, &value), QL_BAD_PARM);
    // Only the question went out: the refusal comes before command 75 is sent.
    EXPECT_EQ(only().code, 14u);
    pbxType = 2;
    fake().clearCommands();
    ASSERT_EQ(ql_set_parm(5, 102, &value), QL_OK);
    auto both = fake().commands();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].code, 75u);
    // The call named channel 5, but the first field is 0, as in the board's parameters.
    EXPECT_THAT(both[1].data, ElementsAreArray({0, 0, 102, 0, 0, 0, 0, 0, 4, 3, 2, 1}));

    fake().clearCommands();
    // Four refusals, each with its own reason: an unknown parameter, a null value, a channel that
    // was not opened and a board that does not exist. The last check shows that none of them
    // reached the driver.
    EXPECT_EQ(ql_set_parm(5, 7, &value), QL_BAD_PARM);
    EXPECT_EQ(ql_set_parm(5, 1, nullptr), QL_BAD_PARM);
    EXPECT_EQ(ql_set_parm(6, 1, &value), QL_CHAN_NOT_READY);
    EXPECT_EQ(ql_set_parm(7, 100, &character), QL_NO_BOARD);
    EXPECT_TRUE(fake().commands().empty());
}

TEST_F(OperationsTest, TraceMaskOfTheLibraryIsStoredWithoutACommand)
{
    startAndOpen(5);
    ASSERT_EQ(ql_set_trace_mask(0, 0x0300, 0x0003, 0x000B), QL_OK);
    EXPECT_TRUE(fake().commands().empty());
    // The fallback of 99 matches neither expected value, so a setting that was not written fails
    // the test.
    EXPECT_EQ(m_key.readDword("TraceLevelDefault").valueOr(99), 3u);
    EXPECT_EQ(m_key.readDword("TraceToFile").valueOr(99), 1u);
    // Neither flag: nothing to do, and that succeeds.
    EXPECT_EQ(ql_set_trace_mask(0, 0, 0, 77), QL_OK);
    EXPECT_TRUE(fake().commands().empty());
}

TEST_F(OperationsTest, CallsThatAreNotImplemented)
{
    startAndOpen(5);
    static char text[] = "x";
    const std::function<QL_RETURN_STATUS_T()> logged[] = {
        [] { return ql_call_out(5, text, 1); },
        [] { return ql_hold(5, 1); },
        [] { return ql_park(5, 1); },
        [] { return ql_send_response(5, 1, 1); },
        [] { return ql_set_ringer(5, 1, 1); },
        [] { return ql_get_phone_info(5, text); },
        [] { return ql_stable_display(5, 1, 1, 1); },
        [] { return ql_wait_key(5, 1, 1); },
        [] { return ql_wait_light(5, 1, 1); },
        [] { return ql_write_display(5, 1, text); },
    };
    for (const auto& call : logged) {
        // Cleared before each call, or the line of an earlier call would satisfy the check for
        // this one.
        m_debug.clear();
        EXPECT_EQ(call(), QL_NOTIMP);
        EXPECT_THAT(debugLines(), ::testing::Contains(::testing::EndsWith("QL_NOTIMP")));
    }
    m_debug.clear();
    const std::function<QL_RETURN_STATUS_T()> silent[] = {
        [] { return ql_mvip_config_clock(0, text); },   [] { return ql_mvip_dump_switch(0, text); },
        [] { return ql_mvip_query_output(0, text); },   [] { return ql_mvip_query_switch_caps(0, text); },
        [] { return ql_mvip_reset_switch(0); },         [] { return ql_mvip_sample_input(0, text); },
        [] { return ql_mvip_set_output(0, text); },     [] { return ql_mvip_set_trace(0, text); },
        [] { return ql_mvip_set_verify(0, text); },     [] { return ql_mvip_tristate_switch(0, text); },
    };
    for (const auto& call : silent)
        EXPECT_EQ(call(), QL_NOTIMP);
    EXPECT_TRUE(m_debug.texts().empty());
    // The commands were not cleared since the channel was opened, so this covers both groups of
    // calls.
    EXPECT_TRUE(fake().commands().empty());
}

TEST_F(OperationsTest, VoiceBusCalls)
{
    startAndOpen(5);
    ASSERT_EQ(ql_scbus_config(0, 1, 2, 3, 4), QL_OK);
    SentCommand sent = only();
    EXPECT_EQ(sent.path, Path::VoiceBus);
    EXPECT_EQ(sent.code, 61u);
    // The four arguments fill the first eight bytes as 16-bit numbers, low byte first.
    EXPECT_THAT(sent.data, ElementsAreArray({1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 1, 0, 0, 0}));

    uint32_t slot = 0x21;
    // The record holds a count and a pointer to the caller's own slot: ql_listen reads the slot
    // through it and ql_getxmitslot writes to it. The slot has to outlive the record's use.
    QL_SC_TSINFO slots{1, &slot};
    fake().clearCommands();
    ASSERT_EQ(ql_listen(5, &slots, 3), QL_OK);
    sent = only();
    EXPECT_EQ(sent.code, 65u);
    // The port, 5 - 1 = 4, comes first, then the mode argument 3, the count 1 and the slot in 32
    // bits.
    EXPECT_THAT(sent.data, ElementsAreArray({4, 0, 3, 0, 1, 0, 0, 0, 0x21, 0, 0, 0}));

    fake().clearCommands();
    slots.sc_numts = 2;
    EXPECT_EQ(ql_listen(5, &slots, 3), QL_SC_INV_NUMTS);
    EXPECT_EQ(ql_setxmitslot(5, &slots, 0), QL_SC_INV_NUMTS);
    EXPECT_TRUE(fake().commands().empty());

    // The count is still 2 from the refused calls. Reading a slot accepts that and overwrites it
    // with the answer's 1, and the request below carries zeros in place of the caller's count and
    // slot.
    answer({1, 0, 0, 0, 0x44, 0, 0, 0});
    slot = 0;
    ASSERT_EQ(ql_getxmitslot(5, &slots, 0), QL_OK);
    EXPECT_EQ(slots.sc_numts, 1u);
    EXPECT_EQ(slot, 0x44u);
    EXPECT_THAT(only().data, ElementsAreArray({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    fake().setResponder([](const SentCommand&, std::span<uint8_t>, uint32_t& status) {
        // A status set by the board comes back unchanged as the call's result.
        status = QL_SC_BC_NOT_XMITTING;
        return KWXIF_SUCCESS;
    });
    EXPECT_EQ(ql_getxmitslot(5, &slots, 3), QL_SC_BC_NOT_XMITTING);
    EXPECT_EQ(ql_getctinfo(0, nullptr), QL_BAD_PARM);
}

} // namespace
} // namespace api::tests
