/*
 * Parses one signed 64-bit decimal; value stays 0 unless the result is DECIMAL_OK.
 */
#include "app/decimal.h"

DecimalResult readDecimal(const char* s, bool allowMinus, long long& value) {
    value = 0;
    if (!s) return DECIMAL_NOT_A_NUMBER;
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = allowMinus && *s == '-';
    if (negative) ++s;
    if (*s < '0' || *s > '9') return DECIMAL_NOT_A_NUMBER;
    unsigned long long v = 0;
    const unsigned long long limit = 0x7FFFFFFFFFFFFFFFull;
    bool tooLarge = false;
    for (; *s >= '0' && *s <= '9'; ++s) {
        unsigned digit = unsigned(*s - '0');
        // Tested before multiplying: after 922337203685477580 a 7 still fits, an 8 does not.
        // Scanning goes on, so trailing junk still gives DECIMAL_NOT_A_NUMBER.
        if (v > (limit - digit) / 10) tooLarge = true;
        else v = v * 10 + digit;
    }
    while (*s == ' ' || *s == '\t') ++s;
    if (*s) return DECIMAL_NOT_A_NUMBER;
    if (tooLarge) return DECIMAL_TOO_LARGE;
    value = negative ? -(long long)v : (long long)v;
    return DECIMAL_OK;
}
