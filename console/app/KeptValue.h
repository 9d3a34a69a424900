#pragma once

#include <QString>

class QWidget;

namespace rufwerk {

// A stored value that a field cannot show (an address that is no dotted IPv4 address in an IP
// field, a priority that is no entry of its list) stays the field's value until the user edits
// the field, so a save of what was not touched writes back what was stored.

// After the field was given stored and shows what reads back as shown: remembers stored when the
// two differ, forgets any earlier value when they agree. Typing in the field or choosing an entry
// forgets it too.
void keepWhenNotShown(QWidget* field, const QString& stored, const QString& shown);

// The field's kept value, else shown (what the field reads back).
[[nodiscard]] QString keptOr(const QWidget* field, const QString& shown);

} // namespace rufwerk
