#pragma once

// Numbers in scene documents, read and written the same way in every locale and on every
// platform: the character classes and conversions here never consult the C library's locale.

#include "kvr_string.h"

namespace kvr::xml {

/// The blanks that the number readings skip in front of a number: space, tab, line feed,
/// vertical tab, form feed and carriage return.
inline bool isNumberBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Reads a decimal floating-point number at the start of `text` after leading blanks: an
/// optional sign, digits with an optional point (at least one digit), and an optional exponent
/// of 'e' or 'E', an optional sign and digits. Hexadecimal, infinity and NaN forms are not
/// numbers here. Answers the characters taken, 0 when there is no number (`value` then stays);
/// a number beyond the double range becomes an infinity of its sign.
unsigned int readDecimal(const char* text, double* value);

/// Reads an integer at the start of `text` after leading blanks: an optional sign and a decimal
/// number, an octal one with a leading 0, or a hexadecimal one after "0x" or "0X". Answers the
/// characters taken, 0 when there is none. A decimal or octal value beyond the int range gives
/// the nearest limit; a hexadecimal one of at most 32 bits keeps its bits (0xFFFFFFFF is -1), a
/// longer one gives the nearest limit.
unsigned int readInteger(const char* text, int* value);

/// A double narrowed to single precision; beyond the float range it becomes an infinity of its
/// sign, as the hardware's conversion does.
float narrowToFloat(double value);

/// Appends `value` with six decimals, rounded to nearest and ties to even on the exact binary
/// value, as "%f" writes it in the "C" locale: "-1.500000", "inf", "nan".
void appendFixedSix(String& text, float value);

} // namespace kvr::xml
