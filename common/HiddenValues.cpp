/*
 * Builds the four secrets from their built-in code tables, taking any that is set from the
 * environment at the moment build() runs.
 */
#include "HiddenValues.h"

#include "CryptText.h"

#include <QtGlobal>

namespace rufwerk {
namespace {

QByteArray overridden(const char* variable, QByteArray builtIn)
{
    // qgetenv gives an empty array both for an unset variable and for one set to the empty string,
    // so both keep the built-in value.
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? builtIn : value;
}

} // namespace

HiddenValues HiddenValues::build()
{
    HiddenValues values;
    // The default is built even when its variable overrides it: the argument is evaluated before
    // overridden runs.
    values.StadatDbPassword =
        overridden("RUFWERK_STADAT_DB_PASSWORD",
                   JoinCharCodes({83, 116, 52, 100, 97, 116, 45, 75, 118, 114, 57, 35, 119, 81}));
    values.MonthFileDbPassword =
        overridden("RUFWERK_MONTHFILE_DB_PASSWORD", JoinCharCodes({109, 84, 107, 55, 36, 98, 82, 50}));
    values.CarrierDbPassword = overridden("RUFWERK_CARRIER_DB_PASSWORD", JoinCharCodes({67, 114, 51, 114}));
    values.CipherKey =
        overridden("RUFWERK_CIPHER_KEY",
                   JoinCharCodes({75, 55, 113, 90, 33, 112, 76,  51, 120, 86, 57, 101, 35, 87,  50, 109,
                                  82, 56, 116, 64, 89, 52,  104, 78, 49,  99, 37, 71,  54, 106, 83, 48}));
    return values;
}

} // namespace rufwerk
