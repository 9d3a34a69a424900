/*
 * Sets up, reads and fills IP-address line edits through a Qt input mask whose blank character is
 * a space.
 */
#include "shared/IpField.h"

#include <QLineEdit>

namespace rufwerk {

void makeIpField(QLineEdit* field)
{
    field->setInputMask(QStringLiteral("999.999.999.999; "));
    field->setMaxLength(15);
}

QString ipFieldText(const QLineEdit* field)
{
    // displayText, unlike text, keeps the blanks of unfilled places.
    return field->displayText();
}

void setIpFieldText(QLineEdit* field, const QString& text)
{
    field->setText(text);
}

} // namespace rufwerk
