/*
 * Runs a save callback once per user resize of a header's columns. Presses on the header viewport
 * mark a drag, resizes during it are only noted, and the release runs the save once.
 */
#include "app/ColumnResize.h"

#include <QEvent>
#include <QHeaderView>

namespace rufwerk {
namespace {

// Parented to the header, so it is deleted with it. The filter always returns false, so no event
// is consumed.
class ResizeWatch final : public QObject {
public:
    ResizeWatch(QHeaderView* header, std::function<void()> save) : QObject(header), m_save(std::move(save))
    {
        header->viewport()->installEventFilter(this);
        // Resizes outside a press, such as one made by the program, save at once.
        connect(header, &QHeaderView::sectionResized, this, [this] {
            if (m_pressed)
                m_pending = true;
            else
                m_save();
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressed = false;
            if (m_pending) {
                m_pending = false;
                m_save();
            }
        }
        return false;
    }

private:
    std::function<void()> m_save;
    bool m_pressed = false;
    bool m_pending = false;
};

} // namespace

void saveAfterColumnResize(QHeaderView* header, std::function<void()> save)
{
    new ResizeWatch(header, std::move(save));
}

} // namespace rufwerk
