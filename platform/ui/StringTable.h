#pragma once

// A program's string resources: texts by their numbers. A missing number gives the empty text,
// which the programs test before adding, say, a system-menu entry.

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "platform/base/Export.h"

namespace platform::ui {

class QLPC_EXPORT StringTable {
public:
    StringTable() = default;
    StringTable(std::initializer_list<std::pair<const int, std::string>> texts) : m_texts(texts) {}

    void set(int id, std::string text) { m_texts[id] = std::move(text); }
    std::string text(int id) const;

private:
    std::map<int, std::string> m_texts;
};

} // namespace platform::ui
