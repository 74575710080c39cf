/*
 * Finds a description by name in the program's resources folder and turns its JSON into a Nib, or
 * into one line saying what is wrong. LoadNib does the file work and passes the text to ParseNib,
 * which runs ParseJson and then ReadNib. From there the tree is read level by level, each object
 * through a Members that ends with Finish(), so that misspelt or surplus members are refused. The
 * levels share one JsonError, which keeps the first message, and a failure returns false up the
 * chain.
 */
#include "ui/nib/nib_loader.h"

#include <unistd.h>

#include <charconv>
#include <utility>

#include "common/whole_file.h"
#include "ui/nib/json.h"
#include "ui/text/safe_text.h"

namespace quillplay::ui {
namespace {

using Kind = JsonValue::Kind;

// Worded to follow "must be" in Take's message, hence the articles.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBoolean:
      return "a boolean";
    case Kind::kNumber:
      return "a number";
    case Kind::kString:
      return "a string";
    case Kind::kArray:
      return "an array";
    case Kind::kObject:
      return "an object";
  }
  return "a value";
}

// The members of one JSON object, taken one by one; whatever is left over is an error.
class Members {
 public:
  // A value that is not an object has no members, so callers can build this first and use Fail to
  // report the wrong kind. It keeps a reference, so the value must outlive it.
  Members(const JsonValue& object, JsonError* error) : object_(object), error_(error) {
    taken_.assign(object.members.size(), false);
  }

  // The member, or null (with the error set when it is required).
  const JsonValue* Take(std::string_view name, Kind kind, bool required = true) {
    for (std::size_t i = 0; i < object_.members.size(); ++i) {
      if (object_.members[i].first != name) {
        continue;
      }
      taken_[i] = true;
      const JsonValue& value = object_.members[i].second;
      if (value.kind != kind) {
        // A member of the wrong kind is an error even when it is optional.
        Fail(value, "\"" + std::string(name) + "\" must be " + KindName(kind));
        return nullptr;
      }
      return &value;
    }
    if (required) {
      Fail(object_, "missing member \"" + std::string(name) + "\"");
    }
    return nullptr;
  }

  // When Take gives null for an optional member, this tells an absent one, which is fine, from one
  // of the wrong kind, for which the error is already set.
  [[nodiscard]] bool Has(std::string_view name) const {
    for (const auto& member : object_.members) {
      if (member.first == name) {
        return true;
      }
    }
    return false;
  }

  // Must come after every Take, as a member not yet taken counts as unknown.
  bool Finish() {
    for (std::size_t i = 0; i < object_.members.size(); ++i) {
      if (!taken_[i]) {
        return Fail(object_.members[i].second,
                    "unknown member " + Quoted(object_.members[i].first));
      }
    }
    return true;
  }

  [[nodiscard]] JsonError* Error() const { return error_; }

  bool Fail(const JsonValue& at, std::string what) {
    // ParseJson leaves the message empty when it succeeds, so an empty one means that nothing has
    // failed yet.
    if (error_->what.empty()) {
      error_->offset = at.offset;
      error_->what = std::move(what);
    }
    return false;
  }

 private:
  const JsonValue& object_;
  JsonError* error_;
  std::vector<bool> taken_;
};

bool ReadString(Members& members, std::string_view name, std::string* out, bool required = true) {
  const JsonValue* value = members.Take(name, Kind::kString, required);
  if (value == nullptr) {
    // An optional string that is absent counts as read, and *out keeps its earlier value.
    return !required && !members.Has(name);
  }
  *out = value->text;
  return true;
}

bool ReadInt32(Members& members, std::string_view name, SInt32* out) {
  const JsonValue* value = members.Take(name, Kind::kNumber);
  if (value == nullptr) {
    return false;
  }
  const std::string& text = value->text;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // from_chars stops at the first character it cannot use, so 1.5 and 1e3 end early and are
  // refused here; 2147483648 is refused as out of range.
  if (error != std::errc() || end != text.data() + text.size()) {
    return members.Fail(*value, "\"" + std::string(name) + "\" must be a 32-bit integer");
  }
  return true;
}

bool ReadBoolean(Members& members, std::string_view name, bool* out) {
  const JsonValue* value = members.Take(name, Kind::kBoolean);
  if (value == nullptr) {
    return false;
  }
  *out = value->boolean;
  return true;
}

bool ReadFourCC(Members& members, std::string_view name, OSType* out) {
  const JsonValue* value = members.Take(name, Kind::kString);
  if (value == nullptr) {
    return false;
  }
  const std::string& code = value->text;
  bool printable = code.size() == 4;
  for (const char c : code) {
    printable = printable && c >= 0x20 && c <= 0x7e;
  }
  if (!printable) {
    return members.Fail(*value,
                        "\"" + std::string(name) + "\" must be four printable ASCII characters");
  }
  *out = 0;
  // The first character ends up in the highest byte: "quit" becomes 0x71756974.
  for (const char c : code) {
    *out = (*out << 8) | static_cast<unsigned char>(c);
  }
  return true;
}

// An optional key: one printable ASCII character other than a blank, or "" for none.
bool ReadKey(Members& members, char* out) {
  const JsonValue* value = members.Take("key", Kind::kString, false);
  if (value == nullptr) {
    return !members.Has("key");
  }
  const std::string& key = value->text;
  // An empty key leaves *out as the caller set it, just as a missing "key" does.
  if (key.empty()) {
    return true;
  }
  if (key.size() != 1 || key[0] <= 0x20 || key[0] > 0x7e) {
    return members.Fail(*value, "\"key\" must be one printable ASCII character");
  }
  *out = key[0];
  return true;
}

bool ReadViewId(Members& members, HIViewID* out, bool required) {
  const JsonValue* value = members.Take("id", Kind::kObject, required);
  if (value == nullptr) {
    return !required && !members.Has("id");
  }
  // The nested object gets its own Members but writes to the same error, so its failures surface
  // like the outer ones.
  Members id(*value, members.Error());
  return ReadFourCC(id, "signature", &out->signature) && ReadInt32(id, "number", &out->id) &&
         id.Finish();
}

bool ReadProgressBar(Members& members, ProgressBar* bar, const JsonValue& at) {
  if (!ReadViewId(members, &bar->viewId, true) || !ReadInt32(members, "minimum", &bar->minimum) ||
      !ReadInt32(members, "maximum", &bar->maximum) || !ReadInt32(members, "value", &bar->value) ||
      !ReadBoolean(members, "indeterminate", &bar->indeterminate) ||
      !ReadBoolean(members, "animating", &bar->animating) || !members.Finish()) {
    return false;
  }
  // Compared only now because the members may be written in any order. Equal bounds are allowed,
  // and the value must then equal them. The error points at the view, since more than one member
  // is involved.
  if (bar->maximum < bar->minimum) {
    return members.Fail(at, R"("maximum" is below "minimum")");
  }
  if (bar->value < bar->minimum || bar->value > bar->maximum) {
    return members.Fail(at, R"("value" is outside "minimum" to "maximum")");
  }
  return true;
}

bool ReadPushButton(Members& members, PushButton* button) {
  // The calls run left to right and stop at the first failure, with Finish() last. Unlike a
  // progress bar, a button may go without an id.
  return ReadViewId(members, &button->viewId, false) &&
         ReadString(members, "title", &button->title) &&
         ReadFourCC(members, "command", &button->command) && ReadKey(members, &button->key) &&
         members.Finish();
}

bool ReadView(const JsonValue& value, JsonError* error, ViewDescription* out) {
  Members members(value, error);
  if (value.kind != Kind::kObject) {
    return members.Fail(value, "a view must be an object");
  }
  std::string kind;
  // The kind is read first because it decides which other members are allowed.
  if (!ReadString(members, "kind", &kind)) {
    return false;
  }
  if (kind == "progressbar") {
    ProgressBar bar;
    if (!ReadProgressBar(members, &bar, value)) {
      return false;
    }
    *out = bar;
    return true;
  }
  if (kind == "button") {
    PushButton button;
    if (!ReadPushButton(members, &button)) {
      return false;
    }
    *out = std::move(button);
    return true;
  }
  return members.Fail(value, "unknown view kind " + Quoted(kind));
}

// Reads each item of the array member `name` with `read`, in order.
template <typename Item>
bool ReadEach(Members& members, std::string_view name,
              bool (*read)(const JsonValue&, JsonError*, Item*), std::vector<Item>* out) {
  const JsonValue* array = members.Take(name, Kind::kArray);
  if (array == nullptr) {
    return false;
  }
  for (const JsonValue& value : array->items) {
    Item item;
    // One bad item ends the reading. The items before it stay in *out, which ParseNib empties in
    // the end.
    if (!read(value, members.Error(), &item)) {
      return false;
    }
    out->push_back(std::move(item));
  }
  return true;
}

bool ReadWindow(Members& members, WindowDescription* window) {
  return ReadString(members, "title", &window->title) &&
         ReadEach(members, "views", ReadView, &window->views) && members.Finish();
}

bool ReadMenuItem(const JsonValue& value, JsonError* error, MenuItem* item) {
  Members members(value, error);
  if (value.kind != Kind::kObject) {
    return members.Fail(value, "a menu item must be an object");
  }
  return ReadString(members, "title", &item->title) &&
         ReadFourCC(members, "command", &item->command) && ReadKey(members, &item->key) &&
         members.Finish();
}

bool ReadMenu(const JsonValue& value, JsonError* error, Menu* menu) {
  Members members(value, error);
  if (value.kind != Kind::kObject) {
    return members.Fail(value, "a menu must be an object");
  }
  return ReadString(members, "title", &menu->title) &&
         ReadEach(members, "items", ReadMenuItem, &menu->items) && members.Finish();
}

bool ReadMenuBar(Members& members, MenuBar* bar) {
  return ReadEach(members, "menus", ReadMenu, &bar->menus) && members.Finish();
}

// The kinds here are separate from those of ReadView: a button is refused at this level, and a
// window is refused inside "views".
bool ReadObject(const JsonValue& value, JsonError* error, NibObject* out) {
  Members members(value, error);
  if (value.kind != Kind::kObject) {
    return members.Fail(value, "an object must be a JSON object");
  }
  std::string kind;
  if (!ReadString(members, "kind", &kind)) {
    return false;
  }
  if (kind == "menubar") {
    MenuBar bar;
    if (!ReadMenuBar(members, &bar)) {
      return false;
    }
    *out = std::move(bar);
    return true;
  }
  if (kind == "window") {
    WindowDescription window;
    if (!ReadWindow(members, &window)) {
      return false;
    }
    *out = std::move(window);
    return true;
  }
  return members.Fail(value, "unknown object kind " + Quoted(kind));
}

bool ReadNib(const JsonValue& document, JsonError* error, Nib* nib) {
  Members members(document, error);
  if (document.kind != Kind::kObject) {
    return members.Fail(document, "the description must be a JSON object");
  }
  SInt32 version = 0;
  if (!ReadInt32(members, "version", &version)) {
    return false;
  }
  // Tested before the objects are read, so a description of another version is refused for that
  // reason and not for some member in it.
  if (version != 1) {
    return members.Fail(document, "unsupported version " + std::to_string(version));
  }
  const JsonValue* objects = members.Take("objects", Kind::kObject);
  if (objects == nullptr) {
    return false;
  }
  for (const auto& [name, value] : objects->members) {
    NibObject object;
    if (!ReadObject(value, error, &object)) {
      return false;
    }
    // The JSON reader has refused duplicate names and ParseNib starts from an empty Nib, so
    // emplace finds no earlier object of this name.
    nib->objects.emplace(name, std::move(object));
  }
  return members.Finish();
}

// A static inside a function is made on first use, so it does not depend on the order in which
// globals are initialised.
std::string& ResourcesFolderOverride() {
  static std::string folder;
  return folder;
}

}  // namespace

OSStatus ParseNib(std::string_view text, std::string_view fileName, Nib* out,
                  std::string* diagnostic) {
  *out = Nib{};
  JsonValue document;
  JsonError error;
  // ReadNib runs only on a complete tree. Either step reports through the same error, so syntax
  // and content faults get the same form of diagnostic; *out is then emptied, so no half-read
  // description gets out.
  if (ParseJson(text, &document, &error) && ReadNib(document, &error, out)) {
    return noErr;
  }
  *out = Nib{};
  const auto [line, column] = LineAndColumn(text, error.offset);
  *diagnostic = std::string(fileName) + ": line " + std::to_string(line) + ", column " +
                std::to_string(column) + ": " + error.what;
  return errNibMalformed;
}

OSStatus LoadNib(std::string_view name, Nib* out, std::string* diagnostic) {
  const std::string fileName = SafeText(name) + ".nib";
  const std::string folder = ResourcesFolder();
  if (folder.empty()) {
    *diagnostic = fileName + ": cannot find the bundle of the running program";
    return errNibFileNotFound;
  }
  // The path takes the name as given, since it must match the file; the version made safe to show
  // is for messages.
  const std::string path = folder + "/" + std::string(name) + ".nib";
  std::string text;
  std::size_t length = 0;
  const auto refusal = common::ReadWholeFile(
      path.c_str(), kMaxJsonSize,
      [&](std::size_t size) {
        text.resize(size);
        return text.data();
      },
      &length);
  using Stage = common::WholeFileRefusal::Stage;
  if (refusal && refusal->stage == Stage::kOverCap) {
    *diagnostic = fileName + ": " + refusal->reason;
    return errNibMalformed;  // too large to be a description at all
  }
  // A file that cannot be opened and one that cannot be read give the same status; only the
  // diagnostic tells them apart.
  if (refusal) {
    *diagnostic = fileName +
                  (refusal->stage == Stage::kOpening ? ": cannot open " : ": cannot read ") +
                  SafeText(path) + ": " + refusal->reason;
    return errNibFileNotFound;
  }
  // If fewer bytes were read than the buffer was sized for, the zeros left at its end would be
  // refused as text after the document.
  text.resize(length);
  return ParseNib(text, fileName, out, diagnostic);
}

std::string ResourcesFolder() {
  if (!ResourcesFolderOverride().empty()) {
    return ResourcesFolderOverride();
  }
  const std::string folder = ExecutableFolder();
  // For a program in /opt/player/bin this gives /opt/player/bin/../Resources. An empty folder
  // stays empty, which LoadNib reports as not found.
  return folder.empty() ? folder : folder + "/../Resources";
}

std::string ExecutableFolder() {
  std::string exe(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size());
  // readlink cuts a long path short without an error, so a result that fills the buffer may be
  // incomplete and is refused. It adds no terminating zero, hence the resize to the length it
  // returned.
  if (length <= 0 || static_cast<std::size_t>(length) >= exe.size()) {
    return {};
  }
  exe.resize(static_cast<std::size_t>(length));
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) {
    return {};
  }
  return exe.substr(0, slash);
}

// An empty folder takes the override away again.
void SetResourcesFolderForTesting(std::string folder) {
  ResourcesFolderOverride() = std::move(folder);
}

}  // namespace quillplay::ui
