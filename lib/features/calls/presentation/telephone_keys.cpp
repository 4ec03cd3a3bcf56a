/*
 * Holds the keypad's keys in reading order, so with three keys a row index 10 is "0", in the
 * middle of the last row. The table is built on the first call and shared by reference; keys
 * without letters hold an empty string.
 */
#include "lib/features/calls/presentation/telephone_keys.h"


namespace nembra {

const std::array<TelephoneKey, 12>& telephoneKeys() {
    static const std::array<TelephoneKey, 12> keys{{
        {QStringLiteral("1"), {}},
        {QStringLiteral("2"), QStringLiteral("ABC")},
        {QStringLiteral("3"), QStringLiteral("DEF")},
        {QStringLiteral("4"), QStringLiteral("GHI")},
        {QStringLiteral("5"), QStringLiteral("JKL")},
        {QStringLiteral("6"), QStringLiteral("MNO")},
        {QStringLiteral("7"), QStringLiteral("PQRS")},
        {QStringLiteral("8"), QStringLiteral("TUV")},
        {QStringLiteral("9"), QStringLiteral("WXYZ")},
        {QStringLiteral("*"), {}},
        {QStringLiteral("0"), QStringLiteral("+")},
        {QStringLiteral("#"), {}},
    }};
    return keys;
}

}  // namespace nembra
