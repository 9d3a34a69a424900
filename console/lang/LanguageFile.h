#pragma once

#include <QString>

namespace rufwerk {

// The language file of a language code, installed beside the console (where the service cannot
// write; installedFile): "adm_engl.ini" for 44, "adm_holl.ini" for 31, "adm_german.ini" for every
// other code.
[[nodiscard]] QString languageFileName(qint16 languageCode);

// The text to show for a German text, from the language file of LanguageCode (section "Sprache",
// keys matched without regard to case). A text the file lacks, or holds with an empty value, is
// written into it with itself as value and shown as it is. No cache: every call reads the file, so a
// write that failed is tried again at the next lookup. Never fails.
[[nodiscard]] QString GetLangText(const QString& germanText);

// The same lookup without the write, for where nothing may be written (a refused start).
[[nodiscard]] QString peekLangText(const QString& germanText);

} // namespace rufwerk
