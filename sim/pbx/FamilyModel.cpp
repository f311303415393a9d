#include "sim/pbx/FamilyModel.h"

#include <algorithm>

#include "sim/phone/SetFamily.h"

namespace sim::pbx {

namespace {

using phone::PbxType;
using KF = KeyFunction;

constexpr char kBlank = ' ';
constexpr char kRightAlign = '|';

uint16_t type(PbxType t)
{
    return static_cast<uint16_t>(t);
}

// Lucent call appearance k: the in-use lamp shares the key's code, the status lamp is the next id.
Key lucentAppearance(uint16_t k)
{
    constexpr uint16_t kBase = 0x800C;
    constexpr uint16_t kStride = 2;
    const uint16_t code = static_cast<uint16_t>(kBase + kStride * k);
    return {KF::Appearance, code, static_cast<uint16_t>(code + 1), code, static_cast<uint16_t>(k - 1)};
}

std::vector<FamilyModel> buildModels()
{
    std::vector<FamilyModel> models;

    FamilyModel lucent;
    lucent.pbxType = type(PbxType::Att);
    lucent.integration = 1;
    lucent.name = "Lucent 7434D";
    lucent.rows = 1;
    lucent.columns = 40;
    lucent.tones = &northAmericanTones();
    lucent.keys = {lucentAppearance(1), lucentAppearance(2),
                   {KF::Conference, 0x8006}, {KF::Drop, 0x8004}, {KF::Hold, 0x800A}, {KF::Transfer, 0x8008},
                   {KF::Other, 0x801E}, {KF::Other, 0x8020}};
    lucent.messageLamp = 0x800D;
    lucent.incoming = {{"{app}={calling} {name}"}};
    lucent.incomingTrunk = {{"{app}={calling} {name}"}};
    lucent.incomingRedirected = {{"{app}={calling} to {redirect} {reason}"}};
    lucent.outgoing = {{"{app}={dialed}"}};
    // The letter 'h' stands alone at the end: a hunt-group call, direct.
    lucent.incomingHunt = {{"{app}={calling} to HUNT GROUP {hunt} h"}};
    lucent.reasonWords = {"", "B", "D", "C"};
    lucent.consultMode = LampMode::Flutter;
    lucent.conferenceOnConsultAppearance = true;
    models.push_back(lucent);

    FamilyModel lucent84 = lucent;
    lucent84.pbxType = type(PbxType::Lucent8400);
    lucent84.integration = 5;
    lucent84.name = "Lucent 8434";
    lucent84.rows = 2;
    models.push_back(lucent84);

    FamilyModel nec;
    nec.pbxType = type(PbxType::Nec);
    nec.integration = 7;
    nec.name = "NEC Dterm Series III";
    nec.rows = 2;
    nec.columns = 20;
    nec.tones = &northAmericanTones();
    nec.keys = {{KF::Appearance, 0x10, 0x1000, kNoLamp, 0},
                {KF::Transfer, 0x50}, {KF::Conference, 0x52, 0x5002}, {KF::Hold, 0x53},
                {KF::Speaker, 0x57, 0x5007}, {KF::Other, 0x14}, {KF::Other, 0x15}};
    nec.messageLamp = 0x5001;
    nec.conferenceLamp = 0x5002;
    nec.speakerIsHook = true;
    nec.lineKeyPicks = true;
    nec.transferOnHangUp = true;
    nec.transferKeyReturns = true;
    nec.consultClearReturns = true;
    nec.conferenceKeepsRemaining = true;
    // An internal call shows the caller's number right-aligned on row 1; from a station with a
    // name, the name on row 1 and the time with the number right-aligned on row 2.
    nec.incoming = {{"|{calling}"}};
    nec.incomingNamed = {{"    {name}", "10:15 AM|{calling}"}};
    nec.incomingTrunk = {{"  {trunk}|{calling}", "{name}"}};
    nec.trunkTags = {"DDD ", "FX  ", "WATS", "TIE "};
    nec.defaultTrunkTag = "DDD ";
    nec.incomingRedirected = {{"  {reason} {redirect}|{calling}", "{name}"}};
    nec.outgoing = {{"{dialed}"}};
    // Once the far end answers, its number right-aligned on row 1.
    nec.outgoingAnswered = {{"|{dialed}"}};
    nec.reasonWords = {"", "FDB", "FDN", "FDA"};
    // The consultation keeps "XFR" at 2-4 of row 1 with the number dialled (then answering)
    // right-aligned; a busy destination shows "BSY" before it.
    nec.consultation = {{"  XFR|{dialed}"}};
    nec.consultationFailed = {{"  XFR|BSY {dialed}"}};
    models.push_back(nec);

    FamilyModel rolm;
    rolm.pbxType = type(PbxType::Rolm);
    rolm.integration = 2;
    rolm.name = "Rolm 400";
    rolm.rows = 2;
    rolm.columns = 30;
    rolm.tones = &rolmTones();
    rolm.keys = {{KF::Appearance, 0xD8, 0x4A, kNoLamp, 0}, {KF::Conference, 0xF0, 0x59, kNoLamp, 7},
                 {KF::Hold, 0xDF, kNoLamp, kNoLamp, 0x100}, {KF::Connect, 0xF7, kNoLamp, kNoLamp, 0x101},
                 {KF::Transfer, 0xEB, kNoLamp, kNoLamp, 0x102}, {KF::Other, 0xE5, 0x61, kNoLamp, 0x22}};
    rolm.messageLamp = 0x61; // the lamp of the message-waiting key
    rolm.consultHeldLamp = 0x5B; // Call Waiting
    rolm.consultHeldModeAlt = LampMode::Flash;
    rolm.transferOnHangUp = true;
    rolm.callWaiting = true;
    rolm.incoming = {{"{calling} {name}"}};
    rolm.incomingTrunk = {{"FROM {calling}"}};
    rolm.incomingRedirected = {{"{calling}", "{reason} {redirect}"}};
    rolm.incomingRedirectedAlt = {{"{calling}", "{redirect} {reason}"}};
    rolm.outgoing = {{"{dialed}"}};
    rolm.incomingHunt = {{"{calling} {name}", "HUNT GROUP {hunt}"}};
    rolm.incomingTrunkNamed = {{"*{name}"}};
    rolm.incomingTrunkDnis = {{"FROM {calling}", "{called}"}};
    rolm.pressReleasesTalking = true;
    rolm.consultHoldsConference = true;
    rolm.reasonWords = {"", "BFWD", "FWD", "SFWD"};
    rolm.reasonWordsAlt = {"", "BFWD", "NAFWD", "SFWD"};
    rolm.connectedAlt = {{"{calling} ACTIVE"}};
    models.push_back(rolm);

    FamilyModel nortel;
    nortel.pbxType = type(PbxType::NortelM1);
    nortel.integration = 3;
    nortel.name = "Nortel 2616";
    nortel.rows = 2;
    nortel.columns = 24;
    nortel.tones = &northAmericanTones();
    nortel.keys = {{KF::Appearance, 0x1100, 0x1000, kNoLamp, 0}, {KF::Hold, 0x1132}, {KF::Drop, 0x1135},
                   {KF::Transfer, 0x110F, 0x100F, kNoLamp, 14}, {KF::Other, 0x110D, 0x100D, kNoLamp, 12},
                   {KF::Conference, 0x110E, 0x100E, kNoLamp, 13}};
    nortel.messageLamp = 0x1010;
    nortel.consultOnPressedKey = true;
    nortel.callStatus = true;
    nortel.incoming = {{"{name}", "{calling}"}};
    // An outside number ends in a dash, which the set's grammar reads as a trunk call.
    nortel.incomingTrunk = {{"{name}", "{calling}-"}};
    // One without its number names the trunk: group, dash, member.
    nortel.incomingTrunkMember = {{"{name}", "TRK {group}-{member}"}};
    nortel.incomingRedirected = {{"{name}", "{calling} {redirect} \"{reason}\""}};
    nortel.outgoing = {{"{dialed}"}};
    nortel.reasonWords = {"", "BSY", "NOA", "FWD"};
    nortel.outgoingAnswered = {{"{name}", "{dialed}"}};
    nortel.conference = {{"{calling}", "CONFERENCE"}};
    models.push_back(nortel);

    FamilyModel mitel;
    mitel.pbxType = type(PbxType::Mitel);
    mitel.integration = 4;
    mitel.name = "Mitel Superset 430";
    mitel.rows = 4;
    mitel.columns = 40;
    mitel.tones = &northAmericanTones();
    mitel.keys = {{KF::Appearance, 0x01, 0x01, kNoLamp, 0}, {KF::Hold, 0x0D}, {KF::Speaker, 0x13},
                  {KF::Display, 0x16}};
    mitel.messageLamp = 0xFF;
    mitel.softKeys = true;
    mitel.callStatus = true;
    mitel.mwiOnCode = "#411";
    mitel.mwiOffCode = "#412";
    mitel.consultClearReturns = true;
    mitel.consultOnSameAppearance = true;
    mitel.consultAddsToConference = true;
    mitel.keepsFarJoin = true;
    // Row 1 begins with the connected party's digits; row 2 says whether the call is internal or
    // came in on a trunk, and for a redirected call why and from which number; row 3 the name.
    // An outgoing call or a consultation shows the number dialled, answered or not.
    mitel.originWords = {"INT", "EXT"};
    mitel.incoming = {{"{calling}", "{origin}", "{name}"}};
    mitel.incomingTrunk = {{"{calling}", "{origin}", "{name}"}};
    mitel.incomingRedirected = {{"{calling}", "{origin} {reason} {redirect}", "{name}"}};
    mitel.outgoing = {{"{dialed}"}};
    mitel.reasonWords = {"", "BUSY", "NOANSWER", "ALWAYS"};
    mitel.reorder = {{"INVALID NUMBER"}};
    models.push_back(mitel);

    FamilyModel optiset;
    optiset.pbxType = type(PbxType::Optiset);
    optiset.integration = 6;
    optiset.name = "Optiset Advance Plus";
    optiset.rows = 2;
    optiset.columns = 24;
    optiset.tones = &europeanTones();
    optiset.keys = {{KF::Appearance, 0x405D, 0x401D, kNoLamp, 0}, {KF::Hold, 0x4055, 0x4015, kNoLamp, 8},
                    {KF::Connect, 0x4054, 0x4014, kNoLamp, 9}, {KF::Transfer, 0x4053, 0x4013, kNoLamp, 10},
                    {KF::Conference, 0x4052, 0x4012, kNoLamp, 11}};
    optiset.consultHeldLamp = 0x4014; // the Connect key carries the held call
    optiset.consultHeldMode = LampMode::Flash;
    optiset.consultHeldModeAlt = LampMode::Flash;
    optiset.conferenceLamp = 0x4012; // the Conference key's
    optiset.transferOnHangUp = true;
    optiset.mwiOnCode = "#*1";
    optiset.mwiOffCode = "#*8";
    optiset.incoming = {{"{calling} {name}"}};
    optiset.incomingTrunk = {{"FROM {calling}"}};
    optiset.incomingRedirected = {{"{calling}", "FWD {redirect} {reason}"}};
    optiset.incomingTrunkRedirected = {{"FROM {calling}", "FWD {redirect} {reason}"}};
    // A held call winks its appearance and the Connect key.
    optiset.heldLamp = 0x4014;
    optiset.consultParksConference = true;
    optiset.rowsBottomUp = true;
    optiset.outgoing = {{"{dialed}"}};
    optiset.reasonWords = {"", "BFWD", "NAFWD", "SFWD"};
    // A consultation that cannot go through: row 2 begins with 'R'.
    optiset.consultationFailed = {{"{dialed}", "REJECTED"}};
    models.push_back(optiset);

    return models;
}

const std::vector<FamilyModel>& models()
{
    static const std::vector<FamilyModel> kModels = buildModels();
    return kModels;
}

std::string fillRow(std::string_view row, const ScreenFields& fields)
{
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] != '{') {
            out.push_back(row[i]);
            continue;
        }
        const size_t close = row.find('}', i);
        if (close == std::string_view::npos) {
            out.append(row.substr(i));
            break;
        }
        const std::string_view name = row.substr(i + 1, close - i - 1);
        if (name == "app")
            out.push_back(fields.appearance);
        else if (name == "calling")
            out += fields.calling;
        else if (name == "name")
            out += fields.name;
        else if (name == "called")
            out += fields.called;
        else if (name == "redirect")
            out += fields.redirect;
        else if (name == "reason")
            out += fields.reason;
        else if (name == "dialed")
            out += fields.dialed;
        else if (name == "hunt")
            out += fields.hunt;
        else if (name == "trunk")
            out += fields.trunk;
        else if (name == "origin")
            out += fields.origin;
        else if (name == "group")
            out += fields.group;
        else if (name == "member")
            out += fields.member;
        i = close;
    }
    return out;
}

} // namespace

const FamilyModel* familyModel(uint16_t pbxType)
{
    for (const FamilyModel& model : models())
        if (model.pbxType == pbxType)
            return &model;
    return nullptr;
}

const std::vector<const FamilyModel*>& familyModels()
{
    static const std::vector<const FamilyModel*> kList = [] {
        std::vector<const FamilyModel*> list;
        for (const FamilyModel& model : models())
            list.push_back(&model);
        return list;
    }();
    return kList;
}

std::vector<std::string> renderScreen(const Screen& screen, const ScreenFields& fields, unsigned rows,
                                      unsigned columns)
{
    std::vector<std::string> out;
    for (unsigned r = 0; r < rows; ++r) {
        const std::string_view templ = r < kMaxDisplayRows ? screen.rows[r] : std::string_view();
        const size_t split = templ.find(kRightAlign);
        std::string left = fillRow(templ.substr(0, split), fields);
        if (split != std::string_view::npos) {
            const std::string right = fillRow(templ.substr(split + 1), fields);
            if (left.size() + right.size() < columns)
                left.append(columns - left.size() - right.size(), kBlank);
            left += right;
        }
        // Trailing blanks of an empty field are not text the set shows.
        while (!left.empty() && left.back() == kBlank)
            left.pop_back();
        left.resize(columns, kBlank);
        out.push_back(std::move(left));
    }
    return out;
}

} // namespace sim::pbx
