#pragma once

// The exerciser's parameters: the rows a test asks for in the "Enter Parameters" dialog, the
// program's default rows, how a typed value is read back, and the dialog's logic (which row is
// current, what is stored when).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sondrel {

enum class ParamKind : uint8_t { Number = 1, Text = 2 };

struct ParamRow {
    ParamKind kind = ParamKind::Number;
    std::string name;
    uint32_t number = 0;
    // A text row's buffer: its own, or one it shares (the defaults' dial string).
    std::shared_ptr<std::string> text;
    // The record the call writes its results into: listed to follow the prototype, never an input.
    bool info = false;

    static ParamRow numberRow(std::string name, uint32_t value);
    static ParamRow textRow(std::string name, std::shared_ptr<std::string> buffer);
    static ParamRow infoRow();
};

using ParamTable = std::vector<ParamRow>;

// The edit of the dialog takes at most this many characters.
inline constexpr size_t kEditLimit = 20;

// A number row's text: leading blanks, an optional '-', decimal digits (saturating at
// 4294967295, then negated modulo 2^32 for '-'); anything else reads as 0.
uint32_t readNumberText(std::string_view text);
// A number row as the dialog shows it: signed decimal.
std::string showNumber(uint32_t value);
// ql_set_parm's Value for a parameter other than the interdigit character: leading blanks, an
// optional "0x", hexadecimal digits (saturating at 0xFFFFFFFF); anything else 0.
uint32_t readHexText(std::string_view text);
// A text cut to a record field of `fieldSize` bytes with its terminator.
std::string cutToField(std::string_view text, size_t fieldSize);

// The default parameter table, one for the program's life: Channel 1, DialString "123",
// Appearance, DisplayNum, Light, Button, Board and Key 0. Tests take their number rows' first
// values from it and share its dial string, so a dial string typed for one test is the default
// of the next.
class Defaults {
public:
    Defaults();
    ParamTable& table() { return m_table; }
    const ParamTable& table() const { return m_table; }
    uint32_t number(std::string_view name) const;
    std::shared_ptr<std::string> dialString() const;

private:
    ParamTable m_table;
};

// The dialog's logic over a table: the first row current at the start; a selection change
// stores the edit into the current row and shows the new one; a double click only shows; OK
// stores; Cancel stores nothing (earlier stores stay).
class ParameterEditor {
public:
    explicit ParameterEditor(ParamTable& table);

    std::vector<std::string> names() const;
    int current() const { return m_current; }
    // What the edit shows for the current row.
    std::string shown() const;
    void selectionChanged(int row, const std::string& edit);
    void doubleClicked(int row);
    void accept(const std::string& edit);

private:
    void store(const std::string& edit);
    bool valid(int row) const { return row >= 0 && static_cast<size_t>(row) < m_table.size(); }

    ParamTable& m_table;
    int m_current = 0;
};

} // namespace sondrel
