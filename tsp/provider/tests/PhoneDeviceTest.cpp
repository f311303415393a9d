/*
 * Calls the methods of a phone device directly and checks the records and words they fill in.
 * SetUp joins a virtual phone, two buttons, a caps image and a device class list into one device;
 * the tests change the virtual phone or the device and read the effect back. Records with variable
 * parts are read at their fixed size, where the needed size counts parts that are not copied, and
 * again in a larger buffer, where offsets lead to the copied parts. The event test also opens and
 * closes the device, because posting succeeds only in between.
 */
#include <cstring>
#include <vector>

#include "tsp/provider/framework/TSPPhoneDevice.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

// Owns a fresh device for each test, so lamp, volume, hook switch and open state set by one test
// cannot reach the next. The base fixture supplies the provider instance and the recorder whose
// callback the event test passes to open.
class PhoneDeviceTest : public ProviderTest {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        auto vphone = std::make_unique<VPhone>();
        // Three button positions give lamps 0 to 2, while just two buttons are added below. Lamp 2
        // therefore tests the case of a lamp with no button behind it.
        vphone->AllocateButtons(3);
        // The device takes ownership of the virtual phone here; from now on the tests reach it
        // through GetVPhone(). The last argument is the same number that the caps image carries as
        // its permanent phone ID.
        phone = std::make_unique<CTSPPhoneDevice>(u"Quillan 2000 Phone", std::move(vphone), 0x51);
        phone->AddButton(std::make_unique<CTSPButton>(PHONEBUTTONMODE_KEYPAD, 46, u"Keypad 1"));
        phone->AddButton(std::make_unique<CTSPButton>(PHONEBUTTONMODE_CALL, 30, u"Call Appearance 1"));
        PHONECAPS image{};
        image.dwPermanentPhoneID = 0x51;
        image.dwPhoneStates = 0x41FFFF;
        image.dwHookSwitchDevs = 7;
        image.dwHandsetHookSwitchModes = image.dwSpeakerHookSwitchModes = image.dwHeadsetHookSwitchModes = 15;
        image.dwVolumeFlags = image.dwGainFlags = 7;
        image.dwDisplayNumRows = 2;
        image.dwDisplayNumColumns = 24;
        image.dwNumRingModes = 10;
        // Three lamps, two buttons: the third lamp has no button.
        image.dwNumButtonLamps = 3;
        image.dwPhoneFeatures = 0x6061EDD;
        image.dwMonitoredHandsetHookSwitchModes = 15;
        // The image supplies the plain words of the caps. Sizes and offsets of the variable parts
        // are filled in when the caps are asked for, so they stay zero in the image.
        phone->SetPhoneCapsImage(image);
        phone->SetPhoneInfo(u"Lucent 8434");
        // These two classes make up the names block in the caps and decide which classes
        // TSP_phoneGetID accepts. The number is the device ID handed out for that class.
        phone->DeviceClasses().AddDword(u"tapi/line", 7);
        phone->DeviceClasses().AddDword(u"tapi/phone", 3);
    }
    void TearDown() override
    {
        // Destroy the device before the base fixture is taken down, in the reverse of the order
        // used in SetUp.
        phone.reset();
        ProviderTest::TearDown();
    }

    // Makes a caller's buffer: the first DWORD holds the total size, as TAPI records require, and
    // the remaining bytes are 0xEE. The filler shows whether a method wrote a field, since an
    // untouched field reads 0xEEEEEEEE and not zero. The size must be at least 4.
    template<typename T>
    static std::vector<uint8_t> buffer(size_t size)
    {
        std::vector<uint8_t> bytes(size, 0xEE);
        const DWORD total = static_cast<DWORD>(size);
        std::memcpy(bytes.data(), &total, sizeof(total));
        return bytes;
    }
    // Copies the fixed part out of the byte buffer, so that fields are read from a properly
    // aligned object. The buffer must hold at least sizeof(T) bytes.
    template<typename T>
    static T fixed(const std::vector<uint8_t>& bytes)
    {
        T out;
        std::memcpy(&out, bytes.data(), sizeof(T));
        return out;
    }
    // Offset and size are in bytes, as in the TAPI records, so 24 bytes give 12 characters. The
    // size must be even. A terminator counted in the size stays in the result, which is why the
    // expected texts have u'\0' appended.
    static std::u16string wideAt(const std::vector<uint8_t>& bytes, DWORD offset, DWORD size)
    {
        std::u16string text(size / 2, u'\0');
        std::memcpy(text.data(), bytes.data() + offset, size);
        return text;
    }
    // Same conversion for DWORD arrays: the size is in bytes and must be a multiple of 4, so 12
    // bytes give three words.
    static std::vector<DWORD> wordsAt(const std::vector<uint8_t>& bytes, DWORD offset, DWORD size)
    {
        std::vector<DWORD> words(size / 4);
        std::memcpy(words.data(), bytes.data() + offset, size);
        return words;
    }

    std::unique_ptr<CTSPPhoneDevice> phone;
};

TEST_F(PhoneDeviceTest, DevCapsAtTheFixedSizeCountEveryPartAndCopyNone)
{
    auto bytes = buffer<PHONECAPS>(sizeof(PHONECAPS));
    ASSERT_EQ(phone->TSP_phoneGetDevCaps(TSPI_VERSION, 0, reinterpret_cast<LPPHONECAPS>(bytes.data())), 0);
    const auto caps = fixed<PHONECAPS>(bytes);
    EXPECT_EQ(caps.dwUsedSize, 180u);
    const DWORD names = static_cast<DWORD>(phone->DeviceClasses().NamesBlock().size());
    const DWORD providerInfo =
        static_cast<DWORD>((CTSProvider::Instance()->GetProviderName().size() + 1) * 2);
    // "Lucent 8434" is 11 characters and a terminator, hence 12 * 2 bytes. Each of the 3 lamps
    // needs 12 bytes: one DWORD each for button mode, button function and lamp mode. The provider
    // text and the class names are measured at run time.
    EXPECT_EQ(caps.dwNeededSize, 180u + providerInfo + 12 * 2 + 3 * 12 + names);
    EXPECT_EQ(caps.dwProviderInfoSize, 0u);
    EXPECT_EQ(caps.dwPhoneInfoSize, 0u);
    EXPECT_EQ(caps.dwButtonModesSize, 0u);
    EXPECT_EQ(caps.dwLampModesOffset, 0u);
    EXPECT_EQ(caps.dwDeviceClassesSize, 0u);
    // The plain words come from the image.
    EXPECT_EQ(caps.dwPermanentPhoneID, 0x51u);
    EXPECT_EQ(caps.dwPhoneStates, 0x41FFFFu);
    EXPECT_EQ(caps.dwDisplayNumColumns, 24u);
    EXPECT_EQ(caps.dwNumButtonLamps, 3u);
    EXPECT_EQ(caps.dwPhoneFeatures, 0x6061EDDu);
    EXPECT_EQ(caps.dwMonitoredHandsetHookSwitchModes, 15u);

    // Four bytes less than the fixed part is an error, not a partial answer. Byte 4 is the first
    // one after the total size, so its 0xEE shows that the needed size was not written either.
    auto small = buffer<PHONECAPS>(sizeof(PHONECAPS) - 4);
    EXPECT_EQ(phone->TSP_phoneGetDevCaps(TSPI_VERSION, 0, reinterpret_cast<LPPHONECAPS>(small.data())),
              PHONEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(small[4], 0xEE);
}

TEST_F(PhoneDeviceTest, DevCapsWithEveryVariablePart)
{
    const uint8_t block[] = {1, 2, 3, 4, 5};
    phone->SetDevCapsBlock(block, sizeof(block));
    auto bytes = buffer<PHONECAPS>(1024);
    ASSERT_EQ(phone->TSP_phoneGetDevCaps(TSPI_VERSION, 0, reinterpret_cast<LPPHONECAPS>(bytes.data())), 0);
    const auto caps = fixed<PHONECAPS>(bytes);
    // Equal sizes mean that 1024 bytes were enough and no part was left out.
    EXPECT_EQ(caps.dwNeededSize, caps.dwUsedSize);
    EXPECT_EQ(wideAt(bytes, caps.dwProviderInfoOffset, caps.dwProviderInfoSize),
              CTSProvider::Instance()->GetProviderName() + u'\0');
    EXPECT_EQ(wideAt(bytes, caps.dwPhoneInfoOffset, caps.dwPhoneInfoSize), std::u16string(u"Lucent 8434") + u'\0');
    // One word per lamp; the lamp without a button answers 1.
    EXPECT_EQ(wordsAt(bytes, caps.dwButtonModesOffset, caps.dwButtonModesSize),
              (std::vector<DWORD>{PHONEBUTTONMODE_KEYPAD, PHONEBUTTONMODE_CALL, 1}));
    EXPECT_EQ(wordsAt(bytes, caps.dwButtonFunctionsOffset, caps.dwButtonFunctionsSize),
              (std::vector<DWORD>{46, 30, 1}));
    EXPECT_EQ(wordsAt(bytes, caps.dwLampModesOffset, caps.dwLampModesSize), (std::vector<DWORD>{62, 62, 62}));
    ASSERT_EQ(caps.dwDevSpecificSize, sizeof(block));
    // The block has an odd length of 5 and must come back with exactly that size, without padding
    // counted in.
    EXPECT_EQ(std::memcmp(bytes.data() + caps.dwDevSpecificOffset, block, sizeof(block)), 0);
    const auto names = phone->DeviceClasses().NamesBlock();
    ASSERT_EQ(caps.dwDeviceClassesSize, names.size());
    EXPECT_EQ(std::memcmp(bytes.data() + caps.dwDeviceClassesOffset, names.data(), names.size()), 0);
    EXPECT_EQ(caps.dwNumSetData, 0u);
    EXPECT_EQ(caps.dwGetDataOffset, 0u);
}

TEST_F(PhoneDeviceTest, StatusCarriesTheVirtualPhone)
{
    VPhone& vphone = *phone->GetVPhone();
    vphone.SetHookSwitchMode(PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_MICSPEAKER);
    // Volume, gain and hook switch are kept per device. Each call uses a different one, so a value
    // stored under the wrong device shows up in the checks below.
    vphone.SetVolume(PHONEHOOKSWITCHDEV_SPEAKER, 21845);
    vphone.SetGain(PHONEHOOKSWITCHDEV_HEADSET, 7);
    vphone.SetRingMode(1);
    vphone.SetLampMode(1, PHONELAMPMODE_FLASH);
    vphone.SetDisplay(u"a=5551234 J SMITH");
    // The second argument chooses between setting and clearing the given bits. Two flags go on and
    // SUSPENDED comes off again, so CONNECTED alone must remain.
    phone->SetStatusFlags(PHONESTATUSFLAGS_CONNECTED | PHONESTATUSFLAGS_SUSPENDED, 1);
    phone->SetStatusFlags(PHONESTATUSFLAGS_SUSPENDED, 0);
    phone->SetPhoneFeatures(0x30, 1);

    auto atFixed = buffer<PHONESTATUS>(sizeof(PHONESTATUS));
    ASSERT_EQ(phone->TSP_phoneGetStatus(reinterpret_cast<LPPHONESTATUS>(atFixed.data())), 0);
    const auto small = fixed<PHONESTATUS>(atFixed);
    EXPECT_EQ(small.dwUsedSize, 104u);
    // The display text is 17 characters and a terminator at one byte each, which gives 18. The
    // three lamp modes add 3 * 4 = 12, so 134 bytes are needed in all.
    EXPECT_EQ(small.dwNeededSize, 104u + 18 + 12);
    EXPECT_EQ(small.dwDisplaySize, 0u);

    auto bytes = buffer<PHONESTATUS>(512);
    ASSERT_EQ(phone->TSP_phoneGetStatus(reinterpret_cast<LPPHONESTATUS>(bytes.data())), 0);
    const auto status = fixed<PHONESTATUS>(bytes);
    EXPECT_EQ(status.dwStatusFlags, PHONESTATUSFLAGS_CONNECTED);
    EXPECT_EQ(status.dwPhoneFeatures, 0x30u);
    EXPECT_EQ(status.dwRingMode, 1u);
    // No test step sets the ring volume, so this is the value a new virtual phone starts with.
    EXPECT_EQ(status.dwRingVolume, 0xFFFFu);
    EXPECT_EQ(status.dwHandsetHookSwitchMode, PHONEHOOKSWITCHMODE_MICSPEAKER);
    EXPECT_EQ(status.dwSpeakerHookSwitchMode, PHONEHOOKSWITCHMODE_ONHOOK);
    EXPECT_EQ(status.dwSpeakerVolume, 21845u);
    EXPECT_EQ(status.dwHeadsetGain, 7u);
    EXPECT_EQ(status.dwNumOwners, 0u);
    ASSERT_EQ(status.dwDisplaySize, 18u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + status.dwDisplayOffset), "a=5551234 J SMITH");
    // Lamp 1 was set to flash; its neighbours must still be off, including the one without a
    // button.
    EXPECT_EQ(wordsAt(bytes, status.dwLampModesOffset, status.dwLampModesSize),
              (std::vector<DWORD>{PHONELAMPMODE_OFF, PHONELAMPMODE_FLASH, PHONELAMPMODE_OFF}));
    EXPECT_EQ(status.dwDevSpecificSize, 0u);
    EXPECT_EQ(status.dwOwnerNameSize, 0u);
}

TEST_F(PhoneDeviceTest, ButtonInfoAndDisplay)
{
    auto bytes = buffer<PHONEBUTTONINFO>(sizeof(PHONEBUTTONINFO));
    auto* info = reinterpret_cast<LPPHONEBUTTONINFO>(bytes.data());
    // Lamp 2 has no button.
    EXPECT_EQ(phone->TSP_phoneGetButtonInfo(2, info), PHONEERR_INVALBUTTONLAMPID);
    // The same buffer serves again after the refusal, so the refused call must have left its total
    // size usable.
    ASSERT_EQ(phone->TSP_phoneGetButtonInfo(1, info), 0);
    auto small = fixed<PHONEBUTTONINFO>(bytes);
    EXPECT_EQ(small.dwUsedSize, 40u);
    // "Call Appearance 1" has 17 characters. With the terminator that is 36 bytes of UTF-16, so 76
    // bytes are needed.
    EXPECT_EQ(small.dwNeededSize, 40u + (17 + 1) * 2);
    EXPECT_EQ(small.dwButtonTextSize, 0u);
    EXPECT_EQ(small.dwButtonMode, PHONEBUTTONMODE_CALL);
    EXPECT_EQ(small.dwButtonFunction, 30u);

    auto big = buffer<PHONEBUTTONINFO>(200);
    ASSERT_EQ(phone->TSP_phoneGetButtonInfo(1, reinterpret_cast<LPPHONEBUTTONINFO>(big.data())), 0);
    const auto full = fixed<PHONEBUTTONINFO>(big);
    EXPECT_EQ(wideAt(big, full.dwButtonTextOffset, full.dwButtonTextSize),
              std::u16string(u"Call Appearance 1") + u'\0');
    EXPECT_EQ(full.dwDevSpecificSize, 0u);

    phone->GetVPhone()->SetDisplay(u"4001 CALLING");
    auto display = buffer<VARSTRING>(sizeof(VARSTRING));
    ASSERT_EQ(phone->TSP_phoneGetDisplay(reinterpret_cast<LPVARSTRING>(display.data())), 0);
    const auto fixedOnly = fixed<VARSTRING>(display);
    EXPECT_EQ(fixedOnly.dwUsedSize, 24u);
    // Unlike the button text, the display is returned with one byte per character: 12 characters
    // and a terminator make 13.
    EXPECT_EQ(fixedOnly.dwNeededSize, 24u + 13);
    EXPECT_EQ(fixedOnly.dwStringFormat, STRINGFORMAT_ASCII);
    auto whole = buffer<VARSTRING>(64);
    ASSERT_EQ(phone->TSP_phoneGetDisplay(reinterpret_cast<LPVARSTRING>(whole.data())), 0);
    const auto text = fixed<VARSTRING>(whole);
    ASSERT_EQ(text.dwStringSize, 13u);
    EXPECT_STREQ(reinterpret_cast<const char*>(whole.data() + text.dwStringOffset), "4001 CALLING");
}

TEST_F(PhoneDeviceTest, PlainAnswersAndTheUnavailableSetFunctions)
{
    // Starts with a value that is not a possible answer here, so the zero below proves that the
    // method wrote the word.
    DWORD word = 0xAA;
    // A new virtual phone is on hook everywhere.
    ASSERT_EQ(phone->TSP_phoneGetHookSwitch(&word), 0);
    EXPECT_EQ(word, 0u);
    phone->GetVPhone()->SetHookSwitchMode(PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_SPEAKER);
    phone->GetVPhone()->SetHookSwitchMode(PHONEHOOKSWITCHDEV_HEADSET, PHONEHOOKSWITCHMODE_UNKNOWN);
    ASSERT_EQ(phone->TSP_phoneGetHookSwitch(&word), 0);
    // The answer has one bit for each device that is not on hook. A device in the UNKNOWN mode
    // counts as off hook too.
    EXPECT_EQ(word, PHONEHOOKSWITCHDEV_SPEAKER | PHONEHOOKSWITCHDEV_HEADSET);

    // Lamps run from 0 to 2, so 3 is one past the end. The device reports an error for it, whereas
    // the virtual phone itself just answers 0.
    EXPECT_EQ(phone->TSP_phoneGetLamp(3, &word), PHONEERR_INVALBUTTONLAMPID);
    EXPECT_EQ(phone->GetVPhone()->GetLampMode(3), 0u);
    // Lamp 2 can be read although it has no button; TSP_phoneGetButtonInfo refuses the same
    // number.
    ASSERT_EQ(phone->TSP_phoneGetLamp(2, &word), 0);
    EXPECT_EQ(word, PHONELAMPMODE_OFF);
    DWORD volume = 0;
    ASSERT_EQ(phone->TSP_phoneGetRing(&word, &volume), 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(volume, 0xFFFFu);
    ASSERT_EQ(phone->TSP_phoneGetGain(PHONEHOOKSWITCHDEV_HANDSET, &word), 0);
    EXPECT_EQ(word, 0xFFFFu);

    // Filled with nonzero parts so that the zero result must come from the call.
    PHONEEXTENSIONID id{1, 2, 3, 4};
    EXPECT_EQ(phone->TSP_phoneGetExtensionID(TSPI_VERSION, &id), 0);
    EXPECT_EQ(id.dwExtensionID0 | id.dwExtensionID1 | id.dwExtensionID2 | id.dwExtensionID3, 0u);

    DWORD version = 0;
    EXPECT_EQ(phone->TSP_phoneNegotiateTSPIVersion(0x10000, 0x20000, &version), 0);
    EXPECT_EQ(version, TSPI_VERSION);
    // The whole range offered lies above TSPI_VERSION, so there is no common version.
    EXPECT_EQ(phone->TSP_phoneNegotiateTSPIVersion(0x20001, 0x30000, &version), PHONEERR_INCOMPATIBLEAPIVERSION);
    version = 0;
    EXPECT_EQ(phone->TSP_phoneNegotiateExtVersion(TSPI_VERSION, 5, 9, &version), PHONEERR_INCOMPATIBLEEXTVERSION);
    // The out word is written even though the negotiation fails.
    EXPECT_EQ(version, CTSProvider::Instance()->GetExtVersion());

    // All eleven calls run while the list is built, before the first comparison. They answer with
    // the error itself and not with their request ID, and the request count below shows that none
    // left a request pending.
    for (LONG answer : {phone->TSP_phoneSetGain(1, 1, 5), phone->TSP_phoneSetVolume(1, 1, 5),
                        phone->TSP_phoneSetLamp(1, 0, PHONELAMPMODE_FLASH), phone->TSP_phoneSetRing(1, 1, 1),
                        phone->TSP_phoneSetHookSwitch(1, 1, 2), phone->TSP_phoneSetDisplay(1, 0, 0, u"x", 2),
                        phone->TSP_phoneSetData(1, 0, nullptr, 0), phone->TSP_phoneSetButtonInfo(1, 0, nullptr),
                        phone->TSP_phoneDevSpecific(1, nullptr, 0), phone->TSP_phoneGetData(0, nullptr, 0),
                        phone->TSP_phoneConfigDialog(nullptr, u"tapi/phone")})
        EXPECT_EQ(answer, PHONEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(phone->GetRequestCount(), 0u);
}

TEST_F(PhoneDeviceTest, GetIDByDeviceClass)
{
    auto bytes = buffer<VARSTRING>(64);
    auto* out = reinterpret_cast<LPVARSTRING>(bytes.data());
    EXPECT_EQ(phone->TSP_phoneGetID(out, u"wave/in", nullptr), PHONEERR_INVALDEVICECLASS);
    ASSERT_EQ(phone->TSP_phoneGetID(out, u"tapi/line", nullptr), 0);
    const auto answer = fixed<VARSTRING>(bytes);
    ASSERT_EQ(answer.dwStringSize, 4u);
    EXPECT_EQ(answer.dwStringFormat, STRINGFORMAT_BINARY);
    // The ID given for tapi/line in SetUp comes back as four raw bytes, hence the binary string
    // format.
    EXPECT_EQ(wordsAt(bytes, answer.dwStringOffset, 4), std::vector<DWORD>{7});
}

TEST_F(PhoneDeviceTest, EventsGoOutOnlyWhileOpen)
{
    // Before open the post returns 0 and nothing is delivered; the single recorded event further
    // down confirms it.
    EXPECT_EQ(phone->PostPhoneEvent(PHONE_STATE, PHONESTATE_LAMP, 1, 0), 0);
    HDRVPHONE handle = nullptr;
    // An invented handle. It just has to come back unchanged in the event.
    const auto htPhone = reinterpret_cast<HTAPIPHONE>(uintptr_t{0x9100});
    ASSERT_EQ(phone->TSP_phoneOpen(htPhone, &handle, TSPI_VERSION, tapi.phoneEvent()), 0);
    // The driver handle is the address of the device object, so it is valid no longer than the
    // device is.
    EXPECT_EQ(handle, reinterpret_cast<HDRVPHONE>(phone.get()));
    EXPECT_TRUE(phone->IsOpen());
    EXPECT_EQ(phone->PostPhoneEvent(PHONE_STATE, PHONESTATE_LAMP, 1, 0), 1);
    const auto events = tapi.events(PHONE_STATE);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].htPhone, htPhone);
    EXPECT_EQ(events[0].p1, PHONESTATE_LAMP);
    EXPECT_EQ(events[0].p2, 1u);
    EXPECT_EQ(phone->TSP_phoneClose(), 0);
    EXPECT_FALSE(phone->IsOpen());
    EXPECT_EQ(phone->PostPhoneEvent(PHONE_STATE, PHONESTATE_LAMP, 1, 0), 0);
    // Closing a phone that is already closed succeeds as well.
    EXPECT_EQ(phone->TSP_phoneClose(), 0);
}

} // namespace
} // namespace tsp::provider::testing
