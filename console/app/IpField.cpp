/*
 * Shows dotted IPv4 addresses in masked line edits and reads them back. KeptValue keeps any value
 * the mask cannot show, so an untouched field saves it unchanged.
 */
#include "app/IpField.h"

#include "app/KeptValue.h"

#include <QLineEdit>
#include <QStringList>

namespace rufwerk {

void makeIpField(QLineEdit* field)
{
    // Four groups of three digit places, with an unfilled place shown as the blank after ";".
    field->setInputMask(QStringLiteral("999.999.999.999; "));
    field->setMaxLength(15);
}

QString ipFieldText(const QLineEdit* field)
{
    return field->displayText();
}

void setIpFieldText(QLineEdit* field, const QString& text)
{
    field->setText(text);
}

QString dottedIpText(const QString& shown)
{
    QStringList groups = shown.split(QLatin1Char('.'));
    bool empty = true;
    for (QString& group : groups) {
        group = group.trimmed();
        empty = empty && group.isEmpty();
    }
    // Each group is trimmed. A field whose groups are all blank gives the empty text, not "...".
    return empty ? QString() : groups.join(QLatin1Char('.'));
}

void showIpFieldValue(QLineEdit* field, const QString& stored)
{
    setIpFieldText(field, stored);
    keepWhenNotShown(field, stored, dottedIpText(ipFieldText(field)));
}

QString ipFieldValue(const QLineEdit* field)
{
    return keptOr(field, dottedIpText(ipFieldText(field)));
}

} // namespace rufwerk
