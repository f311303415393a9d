#pragma once

// CPbxLineDevice: the part of a PBX line device that every PBX class shares and that its static
// tables decide — the set model and its buttons, the translations between button ids and the
// board's key codes, lamp ids and board button ids, the configured keys' names and modes, the
// display size and the appearance addresses. A class gives its PbxClassInfo and fills in the
// hooks that need its own algorithms (events, display, features, message waiting).
//
// Threads: the hooks here run on TAPI's threads and on the channel thread; they read the
// constant tables and the button list, which is fixed after Init and the configuration set-up.

#include <memory>
#include <string>
#include <string_view>

#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/pbx/frame/PbxTables.h"
#include "tsp/provider/pbx/frame/VorkaBridge.h"

namespace tsp::provider::pbx {

class CPbxLineDevice : public CLineDevice {
public:
    CPbxLineDevice(const PbxClassInfo& info, CHardwareInstance* channel, std::u16string name,
                   std::unique_ptr<VPhone> phone);
    ~CPbxLineDevice() override;

    const PbxClassInfo& ClassInfo() const { return m_info; }
    // The model row chosen by CreateButtons (none before, or when the model is unknown).
    const PhoneInfo* GetPhoneInfo() const { return m_pPhoneInfo; }
    // The model row of a phone-model name (exact comparison, first match), or none.
    static const PhoneInfo* FindPhoneInfo(const PbxClassInfo& info, std::u16string_view model);
    // The reason of a reason letter by the class's letters (kReasonUnknown for another).
    DWORD ReasonOfLetter(char letter) const;

    int SetSwitchType(const std::u16string& switchName, const std::u16string& phoneModel) override;
    int CreateButtons() override;
    int GetConfiguration() override;
    int CreateAddresses() override;
    LONG GetButtonID_TSP(DWORD keyCode) override;
    LONG GetButtonKeyCode(DWORD buttonID) override;
    LONG pellamToOstrel_buttonID(DWORD buttonID) override;
    LONG ostrelToPellam_buttonID(DWORD boardButtonID) override;
    LONG GetButtonLampID(DWORD buttonID, DWORD lamp) override;
    LONG GetLampID_TSP(DWORD rawLampID) override;
    const char16_t* GetFeatureCodeDescription(DWORD index) override;
    const char16_t* GetDefaultFeatureCode(DWORD index) override;
    const char16_t* GetConfigurableButtonFeature(DWORD index) override;
    const ConfigurableButtonEntry* GetConfigurableButtonEntry(DWORD index) override;
    // The first call-appearance or bridged-appearance button of the address (-1: any) whose
    // status lamp is off; -1 when none. Every caller asks for any appearance.
    LONG GetAvailableAppearance(LONG addressID, LONG appearance) override;

    // The message-waiting sub-machine (PbxMwi.cpp), with the class's options: a free appearance
    // of the call's address carries TSDI_SetMessageWaiting for the request's extension and
    // state; step 10 waits for the set's completion at most kMwiCompletionMs. Ends in step 1, or
    // in step 2 with the result set.
    void processMWI(CAsyncRequest* request) override;

    // --- The feature workers' shared conventions ---
    // The tests that end every pass of a feature worker, after the step's own work, in order: the
    // watched call (a consultation or conference call the worker made; none: no test) has gone
    // idle: result LINEERR_CALLUNAVAIL; the step timed out: LINEERR_OPERATIONFAILED; the line is
    // out of service: the request completes at once with LINEERR_INVALLINESTATE, without
    // clean-up; otherwise a result set: `cleanUp`, then completion with the result. A later test's
    // result replaces an earlier one. Traces "<class>::<worker> - Call Idled", "- Timed out",
    // "- Lost Carrier", and "- " with `failed` ("Failed" unless the step that failed has its own
    // text). True when the request was completed (now or before).
    //
    // Enter every step with CAsyncRequest::SetStateTimeout (0: no time-out): leaving a timed-out
    // step clears the mark, so a step that goes on after its time-out is not failed here.
    template<typename CleanUp>
    bool EndFeaturePass(CAsyncRequest* request, std::string_view worker, CTSPCall* watchedCall, CleanUp&& cleanUp,
                        std::string_view failed = "Failed")
    {
        const FeaturePassEnd end = CheckFeaturePass(request, worker, watchedCall);
        if (end != FeaturePassEnd::Failed)
            return end == FeaturePassEnd::Completed;
        cleanUp();
        FailFeature(worker, failed);
        return true;
    }
    bool EndFeaturePass(CAsyncRequest* request, std::string_view worker, CTSPCall* watchedCall = nullptr)
    {
        return EndFeaturePass(request, worker, watchedCall, [] {});
    }
    // Completes the request with success: trace "<class>::<worker> - Completed!".
    void CompleteFeature(CAsyncRequest* request, std::string_view worker);

    // --- The display-rule engine (VorkaBridge.cpp) ---
    // Parses the display text by the rules the engine holds and gives the call what the fields
    // name: the calling party, the redirecting party, the reason (by the class's letters) and the
    // origin. The class decides what happens when it answers anything but Parsed.
    RuleParse ParseDisplayByRules(CTSPCall* call, std::u16string_view text);

protected:
    // A class's refusal of a message-waiting request before anything is sent (0: none).
    virtual LONG CheckMessageWaiting(CAsyncRequest*) { return 0; }

    // The layout row of a button id made by CreateButtons, or none.
    const PhoneButtonInfo* LayoutRow(DWORD buttonID) const;
    // The number of layout rows that are buttons of this line.
    DWORD LayoutButtons() const;
    // The class's trace: "<class>" followed by the text.
    std::string ClassText(std::string_view text) const;

    enum class FeaturePassEnd { Running, Completed, Failed };
    FeaturePassEnd CheckFeaturePass(CAsyncRequest* request, std::string_view worker, CTSPCall* watchedCall);
    void FailFeature(std::string_view worker, std::string_view failed = "Failed");
    // The class's trace "<class>::<worker> - <what>".
    void TraceWorker(std::string_view worker, std::string_view what) const;
    // processMWI's end of a pass and its recovery.
    void EndMwiPass(CAsyncRequest* request, CTSPCall* call);
    void StartMwiRecovery(CAsyncRequest* request, std::string_view trace);

    const PbxClassInfo& m_info;
    const PhoneInfo* m_pPhoneInfo = nullptr;
    size_t m_layoutRows = 0;
};

} // namespace tsp::provider::pbx
