#include "samples/sondrel/Parameters.h"

#include <limits>

namespace sondrel {

namespace {

constexpr uint32_t kSaturated = std::numeric_limits<uint32_t>::max();

size_t skipBlanks(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return i;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

ParamRow ParamRow::numberRow(std::string name, uint32_t value)
{
    ParamRow row;
    row.kind = ParamKind::Number;
    row.name = std::move(name);
    row.number = value;
    return row;
}

ParamRow ParamRow::textRow(std::string name, std::shared_ptr<std::string> buffer)
{
    ParamRow row;
    row.kind = ParamKind::Text;
    row.name = std::move(name);
    row.text = std::move(buffer);
    return row;
}

ParamRow ParamRow::infoRow()
{
    ParamRow row = numberRow("Info", 0);
    row.info = true;
    return row;
}

uint32_t readNumberText(std::string_view text)
{
    size_t i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > kSaturated)
            value = kSaturated + uint64_t{1}; // stays above the limit, never overflows
    }
    const uint32_t magnitude = value > kSaturated ? kSaturated : static_cast<uint32_t>(value);
    return negative ? 0u - magnitude : magnitude;
}

std::string showNumber(uint32_t value)
{
    return std::to_string(static_cast<int32_t>(value));
}

uint32_t readHexText(std::string_view text)
{
    size_t i = skipBlanks(text);
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<uint64_t>(hexDigit(text[i]));
        if (value > kSaturated)
            value = kSaturated + uint64_t{1};
    }
    return value > kSaturated ? kSaturated : static_cast<uint32_t>(value);
}

std::string cutToField(std::string_view text, size_t fieldSize)
{
    const size_t end = text.find('\0');
    text = text.substr(0, end);
    return std::string(text.substr(0, fieldSize == 0 ? 0 : fieldSize - 1));
}

Defaults::Defaults()
{
    m_table = {
        ParamRow::numberRow("Channel", 1),
        ParamRow::textRow("DialString", std::make_shared<std::string>("123")),
        ParamRow::numberRow("Appearance", 0),
        ParamRow::numberRow("DisplayNum", 0),
        ParamRow::numberRow("Light", 0),
        ParamRow::numberRow("Button", 0),
        ParamRow::numberRow("Board", 0),
        ParamRow::numberRow("Key", 0),
    };
}

uint32_t Defaults::number(std::string_view name) const
{
    for (const auto& row : m_table)
        if (row.name == name)
            return row.number;
    return 0;
}

std::shared_ptr<std::string> Defaults::dialString() const
{
    return m_table[1].text;
}

ParameterEditor::ParameterEditor(ParamTable& table) : m_table(table) {}

std::vector<std::string> ParameterEditor::names() const
{
    std::vector<std::string> names;
    for (const auto& row : m_table)
        names.push_back(row.name);
    return names;
}

std::string ParameterEditor::shown() const
{
    if (!valid(m_current))
        return {};
    const ParamRow& row = m_table[static_cast<size_t>(m_current)];
    if (row.kind == ParamKind::Text)
        return row.text ? *row.text : std::string();
    return row.info ? std::string("0") : showNumber(row.number);
}

void ParameterEditor::store(const std::string& edit)
{
    if (!valid(m_current))
        return;
    ParamRow& row = m_table[static_cast<size_t>(m_current)];
    const std::string typed = edit.substr(0, kEditLimit);
    if (row.kind == ParamKind::Text) {
        if (!row.text)
            row.text = std::make_shared<std::string>();
        *row.text = typed;
    } else if (!row.info) {
        row.number = readNumberText(typed);
    }
}

void ParameterEditor::selectionChanged(int row, const std::string& edit)
{
    store(edit);
    if (valid(row))
        m_current = row;
}

void ParameterEditor::doubleClicked(int row)
{
    if (valid(row))
        m_current = row;
}

void ParameterEditor::accept(const std::string& edit)
{
    store(edit);
}

} // namespace sondrel
