#pragma once

#include <QString>
#include <QStringView>

namespace oru {

// The text with every mathematics span outside code spans turned into plain Unicode text.
QString plainMath(const QString& text);

namespace markdown {

// Replaces every mathematics span ($$...$$, \(...\), \[...\], inline $...$) by mathText of its content.
QString mathSpans(QStringView text);
// The content of one mathematics span as plain text: commands, fractions, roots, scripts.
QString mathText(const QString& content);
// The content in super- or subscript characters when each has one, else the marker and the content.
QString script(QStringView content, bool superscript);

} // namespace markdown
} // namespace oru
