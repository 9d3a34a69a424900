/*
 * Stores a value its field could not show as a dynamic property on the widget. keptOr returns that
 * value instead of the shown text until a user edit clears the property.
 */
#include "app/KeptValue.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVariant>

namespace rufwerk {
namespace {

const char* const kKept = "rufwerkKeptValue";
const char* const kWatched = "rufwerkKeptValueWatched";

// The watched flag makes sure the forgetting slots are connected only once per field, however
// often keepWhenNotShown runs.
void forgetOnEdit(QWidget* field)
{
    if (field->property(kWatched).toBool())
        return;
    field->setProperty(kWatched, true);
    auto forget = [field] { field->setProperty(kKept, QVariant()); };
    if (auto* line = qobject_cast<QLineEdit*>(field))
        QObject::connect(line, &QLineEdit::textEdited, field, forget);
    if (auto* list = qobject_cast<QComboBox*>(field)) {
        // activated fires only for a user's choice, not for setCurrentIndex. Filling the field
        // from code therefore keeps the value.
        QObject::connect(list, &QComboBox::activated, field, forget);
        if (list->lineEdit())
            QObject::connect(list->lineEdit(), &QLineEdit::textEdited, field, forget);
    }
}

} // namespace

void keepWhenNotShown(QWidget* field, const QString& stored, const QString& shown)
{
    forgetOnEdit(field);
    field->setProperty(kKept, stored == shown ? QVariant() : QVariant(stored));
}

QString keptOr(const QWidget* field, const QString& shown)
{
    const QVariant kept = field->property(kKept);
    return kept.isValid() ? kept.toString() : shown;
}

} // namespace rufwerk
