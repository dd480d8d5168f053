// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace vmd {
namespace {

// At most three significant digits are shown; `decimals` can only cut them further. Example:
// 24.123 with 3 decimals prints "24.100".
constexpr int kSignificantDigits = 3;
constexpr int kExpansionDigits = 18;

// A decimal number as sign, digits and the power of ten of its first digit:
// value = d[0].d[1]d[2]... x 10^exponent, d[0] != 0 unless the value is zero.
struct DecimalExpansion {
  bool negative = false;
  bool zero = true;
  std::array<std::uint8_t, kExpansionDigits> digits{};
  int exponent = 0;
};

// Reads the digits and exponent back out of the scientific text made by to_chars.
DecimalExpansion ExpansionOfDouble(double value) {
  DecimalExpansion expansion;
  if (value == 0.0) return expansion;
  // Shortest round-trip form, e.g. "-1.005e+00": at most 17 significant digits.
  std::array<char, 64> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
  const char* p = text.data();
  if (*p == '-') {
    expansion.negative = true;
    ++p;
  }
  std::size_t count = 0;
  // The '.' is skipped; collecting stops at 'e' and at the capacity of the array.
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && count < expansion.digits.size())
      expansion.digits[count++] = static_cast<std::uint8_t>(*p - '0');
  }
  int exponent = 0;
  // Skips the 'e' and any '+'; a '-' is left for from_chars. Example: "e-05" gives -5.
  if (p < result.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);
  expansion.exponent = exponent;
  expansion.zero = false;
  return expansion;
}

// Rounds a digit sequence of kExpansionDigits + 1 digits to kExpansionDigits, halves up.
void RoundLastDigitAway(std::vector<std::uint8_t>& digits, int& exponent) {
  // If the carry runs through every digit, as with 99...9 followed by 5, the result is 1 followed
  // by zeros and the exponent rises by one.
  const bool up = digits.back() >= 5;
  digits.pop_back();
  if (!up) return;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (++*it < 10) return;
    *it = 0;
  }
  digits.insert(digits.begin(), 1);
  digits.pop_back();
  ++exponent;
}

DecimalExpansion ExpansionOfRatio(std::int64_t numerator, std::uint32_t denominator) {
  if (denominator == 0)
    throw std::invalid_argument("fixed-point text of a ratio with denominator 0");
  DecimalExpansion expansion;
  if (numerator == 0) return expansion;
  expansion.negative = numerator < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for INT64_MIN.
  const std::uint64_t magnitude = expansion.negative ? 0 - static_cast<std::uint64_t>(numerator)
                                                     : static_cast<std::uint64_t>(numerator);
  std::uint64_t quotient = magnitude / denominator;
  std::uint64_t remainder = magnitude % denominator;

  std::vector<std::uint8_t> digits;
  // Starts at -1 for a value below 1, and each skipped leading zero lowers it. Example: 3/400
  // skips two zeros, so 7 stands at 10^-3 (0.0075).
  int exponent = -1;
  if (quotient != 0) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, quotient).ptr;
    for (const char* p = buffer; p < end; ++p)
      digits.push_back(static_cast<std::uint8_t>(*p - '0'));
    exponent = static_cast<int>(digits.size()) - 1;
  }
  // Fractional digits by long division, leading zeros skipped, one digit beyond the expansion.
  while (digits.size() < kExpansionDigits + 1) {
    remainder *= 10;
    const auto digit = static_cast<std::uint8_t>(remainder / denominator);
    remainder %= denominator;
    if (digits.empty() && digit == 0) {
      --exponent;
      continue;
    }
    digits.push_back(digit);
  }
  RoundLastDigitAway(digits, exponent);
  std::copy(digits.begin(), digits.end(), expansion.digits.begin());
  expansion.exponent = exponent;
  expansion.zero = false;
  return expansion;
}

// The expansion rounded for display: digits from the power `top` downwards, all further places 0.
struct RoundedValue {
  std::vector<std::uint8_t> digits;  // empty when the value rounds to zero
  int top = 0;
  int DigitAt(int power) const {
    const int index = top - power;
    return index >= 0 && index < static_cast<int>(digits.size())
               ? digits[static_cast<std::size_t>(index)]
               : 0;
  }
};

RoundedValue Round(const DecimalExpansion& expansion, int decimals) {
  RoundedValue rounded;
  if (expansion.zero) return rounded;
  // The last kept power is either two below the first digit or `-decimals`, whichever is higher.
  // Example: 24.123 with decimals 1 gives max(-1, -1) = -1, so the digits 2, 4, 1 are kept.
  const int lastKept = std::max(expansion.exponent - (kSignificantDigits - 1), -decimals);
  const int kept = expansion.exponent - lastKept + 1;  // digits kept, at most kSignificantDigits
  // If kept is negative, the value lies below half a unit of the last place and rounds to zero.
  if (kept < 0) return rounded;
  if (kept == 0) {
    // If no digit is kept, the first digit decides. Example: 0.006 with 2 decimals has lastKept -2
    // and digit 6, so it becomes 0.01.
    if (expansion.digits[0] >= 5) rounded = {{1}, lastKept};
    return rounded;
  }
  rounded.digits.assign(expansion.digits.begin(), expansion.digits.begin() + kept);
  rounded.top = expansion.exponent;
  if (expansion.digits[static_cast<std::size_t>(kept)] >= 5) {
    auto it = rounded.digits.rbegin();
    for (; it != rounded.digits.rend(); ++it) {
      if (++*it < 10) break;
      *it = 0;
    }
    // A carry out of every kept digit, as in 999.6, becomes a single 1 one power higher (1000).
    if (it == rounded.digits.rend()) rounded = {{1}, expansion.exponent + 1};
  }
  while (!rounded.digits.empty() && rounded.digits.back() == 0) rounded.digits.pop_back();
  return rounded;
}

char DigitChar(int digit) { return static_cast<char>('0' + digit); }

std::string Format(const DecimalExpansion& expansion, int decimals, std::string_view separator) {
  decimals = std::clamp(decimals, 0, 18);
  const RoundedValue rounded = Round(expansion, decimals);
  std::string text;
  if (rounded.digits.empty()) {
    text = "0";
    // A result of zero is printed without a sign. Example: -0.0001 with 2 decimals gives "0.00".
    if (decimals > 0) text.append(separator).append(static_cast<std::size_t>(decimals), '0');
    return text;
  }
  if (expansion.negative) text = "-";
  // From 1000 upwards E notation is used, with the power padded to `decimals` digits. Example:
  // 1234.5 with 2 decimals gives "1.23E03".
  if (rounded.top >= 3) {
    text += DigitChar(rounded.digits[0]);
    if (rounded.digits.size() > 1) {
      text.append(separator);
      for (std::size_t i = 1; i < rounded.digits.size(); ++i) text += DigitChar(rounded.digits[i]);
    }
    std::string power = std::to_string(rounded.top);
    if (static_cast<int>(power.size()) < decimals)
      power.insert(0, static_cast<std::size_t>(decimals) - power.size(), '0');
    return text + "E" + power;
  }
  // Starting at power 0 at the latest gives values below 1 a leading "0".
  for (int power = std::max(rounded.top, 0); power >= 0; --power)
    text += DigitChar(rounded.DigitAt(power));
  if (decimals > 0) {
    text.append(separator);
    for (int power = -1; power >= -decimals; --power) text += DigitChar(rounded.DigitAt(power));
  }
  return text;
}

std::string& SeparatorSetting() {
  // A function-local static holds one separator, which every overload without a `separator`
  // argument uses.
  static std::string separator = ".";
  return separator;
}

}  // namespace

const std::string& DecimalSeparator() { return SeparatorSetting(); }
void SetDecimalSeparator(std::string separator) { SeparatorSetting() = std::move(separator); }

std::string FixedPointText(double value, int decimals, std::string_view separator) {
  // NaN and infinities have no digits, so they get fixed words.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  return Format(ExpansionOfDouble(value), decimals, separator);
}

std::string FixedPointText(double value, int decimals) {
  return FixedPointText(value, decimals, DecimalSeparator());
}

std::string FixedPointTextOfRatio(std::int64_t numerator, std::uint32_t denominator, int decimals,
                                  std::string_view separator) {
  // Exact long division keeps binary rounding out. Example: 24123/1000 expands to exactly 2, 4, 1,
  // 2, 3.
  return Format(ExpansionOfRatio(numerator, denominator), decimals, separator);
}

std::string FixedPointTextOfRatio(std::int64_t numerator, std::uint32_t denominator, int decimals) {
  return FixedPointTextOfRatio(numerator, denominator, decimals, DecimalSeparator());
}

std::string IntegerText(std::int32_t value) { return std::to_string(value); }

}  // namespace vmd
