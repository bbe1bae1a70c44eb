#pragma once

// Internal to the GTK backend: the text of permissions.json, kept apart from the store so that it
// can be read without GTK.

#include <map>
#include <string>
#include <string_view>

namespace fw::gtk {

// Site origin -> kind name ("notifications", "geolocation") -> allowed.
using PermissionAnswers = std::map<std::string, std::map<std::string, bool>>;

// The answers in the file's text; anything but an object of objects of "allow" or "block" under a
// remembered kind is left out, and a text that does not parse gives no answers.
PermissionAnswers parse_permission_answers(std::string_view text);

// The file's text: {"origin": {"kind": "allow"|"block"}}, two-space indentation, ending in a
// newline.
std::string permission_answers_text(const PermissionAnswers& answers);

}  // namespace fw::gtk
