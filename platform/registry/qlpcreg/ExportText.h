#pragma once

// The text form of keys and values that qlpcreg prints: close to a .reg file, one line per
// value, and byte-exact: a value that the short forms cannot show exactly is shown as hex with
// its type number.
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Tessaro Labs, Inc.\KWX\Configuration]
//   "PBX Type"="NT_M1"              a text with its one terminating zero
//   "Path"=expand_sz:"%QLPCPATH%\bin"
//   "Bus Type"=dword:00000001
//   "config"=hex:ff,07,00,00
//   "Names"=multi_sz:"a","b"
//   "Raw"=hex(1):4e,54             anything else: hex(type) and the bytes
//   @="..."                         the key's default (unnamed) value

#include <string>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/registry/Key.h"

namespace platform::registry::qlpcreg {

std::string valueLine(const ValueEntry& value);
std::string keyLine(Hive hive, std::string_view path);

// The key, its values and every key below it, depth first in enumeration order.
base::Result<std::string> exportTree(const Key& key, Hive hive, std::string_view path);

} // namespace platform::registry::qlpcreg
