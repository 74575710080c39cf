// Interface descriptions: NAME.nib, a JSON file in the Resources folder of the running bundle.
//
//   {"version": 1, "objects": {
//     "MenuBar": {"kind": "menubar", "menus": [
//       {"title": "App", "items": [{"title": "Quit", "command": "quit", "key": "q"}]}]},
//     "MainWindow": {"kind": "window", "title": "App", "views": [
//       {"kind": "progressbar", "id": {"signature": "PROG", "number": 128}, "minimum": 0,
//        "maximum": 1000, "value": 0, "indeterminate": true, "animating": true},
//       {"kind": "button", "title": "Stop", "command": "not!", "key": "s"}]}}}
//
// Every member is checked: unknown or misspelt ones are errors, so a typo never goes unnoticed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui.h"

namespace quillplay::ui {

struct MenuItem {
  std::string title;
  MenuCommand command = 0;
  char key = 0;  // a printable ASCII character, or 0 for none
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

struct MenuBar {
  std::vector<Menu> menus;
};

struct ProgressBar {
  HIViewID viewId{};
  SInt32 minimum = 0;
  SInt32 maximum = 100;
  SInt32 value = 0;
  bool indeterminate = false;
  bool animating = false;
};

struct PushButton {
  HIViewID viewId{};
  std::string title;
  MenuCommand command = 0;
  char key = 0;
};

using ViewDescription = std::variant<ProgressBar, PushButton>;

struct WindowDescription {
  std::string title;
  std::vector<ViewDescription> views;
};

using NibObject = std::variant<MenuBar, WindowDescription>;

struct Nib {
  std::map<std::string, NibObject, std::less<>> objects;
};

// Reads an interface description. On failure returns errNibMalformed, leaves *out empty and sets
// *diagnostic to "FILENAME: line L, column C: what is wrong". Writes nothing anywhere else.
OSStatus ParseNib(std::string_view text, std::string_view fileName, Nib* out,
                  std::string* diagnostic);

// Reads NAME.nib from the resources folder: errNibFileNotFound when it cannot be read, else as
// ParseNib.
OSStatus LoadNib(std::string_view name, Nib* out, std::string* diagnostic);

// The Resources folder of the bundle holding the running executable (<exe dir>/../Resources), or
// the folder set for tests.
std::string ResourcesFolder();
void SetResourcesFolderForTesting(std::string folder);  // empty: the bundle's again

// The folder of the running executable, from /proc/self/exe (never from the environment), or empty.
std::string ExecutableFolder();

}  // namespace quillplay::ui
