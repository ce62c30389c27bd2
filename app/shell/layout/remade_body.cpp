/*
 * Gives the owner one margin-free column for the current content.
 */
#include "remade_body.h"

namespace oru {

RemadeBody::RemadeBody(QWidget* owner) : m_owner(owner)
{
    m_layout = new QVBoxLayout(owner);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

} // namespace oru
