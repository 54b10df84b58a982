// Printer-port names offered for a product's order ticket; the two products-per-store units
// each export this table as their TipoPorta.
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 16> kTipoPortaNames = {"Nenhuma", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                                                     "LPT6",    "LPT7", "LPT8", "LPT9", "COM1", "COM2",
                                                                     "COM3",    "COM4", "COM5", "COM6"};
