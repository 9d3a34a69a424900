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

// The dotted address of an IP field as shown ("10 .0  .0  .7  " gives "10.0.0.7"); an empty field
// gives the empty text.
[[nodiscard]] QString dottedIpText(const QString& shown);

// A stored address into the field; one it cannot show (a host name, an IPv6 address) stays its
// value until the user edits the field (KeptValue.h).
void showIpFieldValue(QLineEdit* field, const QString& stored);
// The field's value: the dotted address it shows, or the stored address it could not show.
[[nodiscard]] QString ipFieldValue(const QLineEdit* field);

} // namespace rufwerk
