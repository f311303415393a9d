#pragma once

// The menu program's own names for result codes, event codes and states, as the call log shows
// them. They are not the native API's texts: the program names a few event codes the API does
// not (43, 44, 47) and leaves one unnamed that the API names (56).

#include <cstdint>
#include <string>

namespace tablon {

// 16-bit values.
std::string ReturnCodeName(int16_t code);
std::string EventCodeName(int16_t code);
std::string MwiStateName(int16_t code);      // compared as the character of the code
std::string HookStateName(int16_t state);
std::string TransferTypeName(int16_t type);
std::string LightPositionName(int16_t light);
std::string IntegrationTypeName(int16_t type);
std::string SwitchPhoneTypeName(int16_t type);
std::string SwitchTypeName(int16_t type);

// 32-bit values.
std::string PbxTypeName(int32_t type);
std::string CarrierStateName(int32_t state);
std::string ChannelStateName(int32_t state);
std::string LightStateName(int32_t state);   // compared as the character of the code
std::string LineStateName(int32_t state);

} // namespace tablon
