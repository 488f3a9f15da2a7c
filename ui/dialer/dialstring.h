// The 8-bit string that the tone library plays for the text of a box.
#pragma once

#include <QString>

#include <string>

namespace pipirun {

// toDialString of the box's text.
std::string dialString(const QString &text);

} // namespace pipirun
