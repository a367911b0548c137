// Decimal numbers from the command line and from header values: optional
// blanks and tabs, an optional "-" where a sign is allowed, decimal digits,
// optional blanks and tabs, and nothing else. Values beyond 63 bits are
// refused, never wrapped.
#pragma once

enum DecimalResult { DECIMAL_OK, DECIMAL_NOT_A_NUMBER, DECIMAL_TOO_LARGE };

DecimalResult readDecimal(const char* text, bool allowMinus, long long& value);
