#pragma once

#include <QString>

class QLineEdit;

namespace rufwerk {

// The IP-address text fields take digits in four groups of three ("###.###.###.###"); an unfilled
// place shows as a blank, so an empty field reads "   .   .   .   ".
void makeIpField(QLineEdit* field);

// The text as the field shows it, blanks included.
[[nodiscard]] QString ipFieldText(const QLineEdit* field);
// Puts a text into the field the way typing it would: digits fill the places of a group, a "."
// moves on to the next group.
void setIpFieldText(QLineEdit* field, const QString& text);

} // namespace rufwerk
