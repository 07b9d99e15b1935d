// The board types that the door serves, by the keyword of configuration line 1. Start-up
// selects a drop-file reader by it, and the setup program writes only these keywords.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

enum class BoardType : uint8_t { Gap, Pcb, Sf, Rbbs, Wc, Tribbs, Wwiv, Door32 };

struct BoardKeyword {
  std::string_view keyword;  // in capitals
  BoardType type;
};

// In the order start-up compares them; exactly one can match.
constexpr std::array<BoardKeyword, 8> kBoardKeywords{{
    {"GAP", BoardType::Gap},
    {"PCB", BoardType::Pcb},
    {"SF", BoardType::Sf},
    {"RBBS", BoardType::Rbbs},
    {"WC", BoardType::Wc},
    {"TRIBBS", BoardType::Tribbs},
    {"WWIV", BoardType::Wwiv},
    {"DOOR32", BoardType::Door32},
}};

// Other names that the setup program takes for a board type: PCBoard's own name, which
// sysops type as often as the keyword. The door reads only the keywords.
constexpr std::array<BoardKeyword, 1> kBoardAliases{{{"PCBOARD", BoardType::Pcb}}};

// The entry of table whose keyword is text exactly (compare an upper-cased line), or null.
inline const BoardKeyword* FindBoardKeyword(std::string_view text, std::span<const BoardKeyword> table = kBoardKeywords) {
  for (const BoardKeyword& entry : table)
    if (text == entry.keyword) return &entry;
  return nullptr;
}

inline std::string_view KeywordOf(BoardType type) {
  for (const BoardKeyword& entry : kBoardKeywords)
    if (entry.type == type) return entry.keyword;
  return {};
}
