#pragma once

// The Meridian 1 display grammar as pure functions over the set's display text: a word scanner,
// the calling and redirecting number scanners, and the whole grammar that turns the two rows
// into a calling party, a redirecting party, an origin, a reason and the remembered conference
// party. Positions count characters from 0 over the whole display; no function reads outside
// the text, and a position they move never passes the text's end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsp::provider::pbx::nortel {

// LINECALLORIGIN and LINECALLREASON values of the grammar.
constexpr uint32_t kOriginInternal = 2;
constexpr uint32_t kOriginExternal = 4;
constexpr uint32_t kReasonDirect = 1;
constexpr uint32_t kReasonFwdBusy = 2;
constexpr uint32_t kReasonFwdNoAnswer = 4;
constexpr uint32_t kReasonFwdUnconditional = 8;
constexpr uint32_t kReasonUnknown = 0x400;

// A dash closer than this to the start of the number before it marks a trunk id, not a number.
constexpr size_t kTrunkSuffixDistance = 7;

struct ScannedWord {
    std::u16string word;
    size_t length = 0;
};

// The count-th word (a run of graphic ASCII characters, 0x21-0x7E) from start; a word that
// reaches the limit ends there, the limit included. Empty when the text or the limit runs out.
ScannedWord ScanWord(std::u16string_view text, size_t start, size_t limit, int count);

// The first run of dialable characters ('0'-'9', '#', '*') from pos to limit (included) of at
// least `shortest` and at most `longest` characters. A '-' after a run marks an outside call
// (origin := 4); a run followed by a dash and a trunk suffix that ends fewer than 7 characters
// after the run's start is a trunk id and dropped. pos moves past what was read.
std::u16string ScanCallingNumber(std::u16string_view text, uint32_t& origin, size_t& pos, size_t limit,
                                 size_t shortest, size_t longest);
// As ScanCallingNumber, except that a '-' marks an outside call, drops the run so far and the scan
// goes on; pos moves past the character that ended the scan.
std::u16string ScanRedirectingNumber(std::u16string_view text, uint32_t& origin, size_t& pos, size_t limit,
                                     size_t shortest, size_t longest);

struct M1Display {
    std::u16string calling;
    std::u16string redirecting;
    uint32_t origin = kOriginInternal;
    uint32_t reason = kReasonUnknown;         // kReasonUnknown: the reason is not set
    std::optional<std::u16string> conferenceParty; // row 2 said "CONFERENCE": the first word shown
    bool stationSkipped = false;              // the set's own number followed the caller
    // A calling or redirecting number was found.
    bool Found() const { return !calling.empty() || !redirecting.empty(); }
};

// Whether a display text holds anything but blanks.
bool HasText(std::u16string_view text);

// The grammar over a display of rows x columns (row 2 from `columns`), the set's own number
// `station` (empty: none). The text is padded with blanks to rows x columns characters.
M1Display ParseM1Display(std::u16string_view text, std::u16string_view station, uint32_t rows, uint32_t columns);

} // namespace tsp::provider::pbx::nortel
