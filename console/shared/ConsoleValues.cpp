/*
 * Defines the console's program-wide values; all of them start empty except LanguageCode, which
 * starts at 49.
 */
#include "shared/ConsoleValues.h"

namespace rufwerk {

QString SqlDatabase;
QByteArray CarrierDbPassword;
QByteArray StadatDbPassword;
QByteArray CipherKey;
QString ConsoleVersion;
qint16 LanguageCode = 49;
QString ComMode;

} // namespace rufwerk
