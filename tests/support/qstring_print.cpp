/*
 * Teaches GoogleTest to print a QString as its UTF-8 text between double quotes, found by
 * overload.
 */
#include "qstring_print.h"

#include <ostream>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
