// Numbers as users type and read them, the Brazilian way: "." groups thousands (every group
// after the first of exactly three digits), "," separates the decimals ("1.234,56"). Stored
// values, the wire form and SQL keep their machine form; only typed and shown texts use this.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/data/variant.h"

// The most significant digits a typed number may have: what a double holds exactly.
inline constexpr int kUserNumberDigits = 15;

// A typed number read as the number edit reads it: optional sign, the text above, rounded half
// away from zero to `decimals` places (on the digits, so "1,235" is 1,24); `decimals` < 0 keeps
// every typed decimal. nullopt for a blank text. A text that is no number raises EConvertError
// "\"1.234.5\" não é um número válido."; one with more digits than kUserNumberDigits (after the
// rounding) raises "\"…\" é grande demais para este campo.".
std::optional<double> parseUserNumber(std::string_view text, int decimals = -1);

// The same check without raising: empty when the text is blank or a number, otherwise the message.
std::string userNumberError(std::string_view text, int decimals = -1);

// A value as users read it: decimal comma, `decimals` places (< 0: as few as the value needs),
// and the thousands dot when `grouping`.
std::string formatUserNumber(double value, int decimals = -1, bool grouping = true);
