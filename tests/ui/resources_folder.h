// A temporary Resources folder for the interface-description loader, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "ui/nib/nib_loader.h"

// Creates a uniquely named directory under the system's temporary path and points the loader at it
// for as long as the object lives. Files are added with Write before the code under test loads
// them. The destructor clears the loader's setting first and then deletes the directory, so the
// loader is never left with a folder that is gone.
class TemporaryResources {
 public:
  TemporaryResources() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillplay-ui-XXXXXX").string();
    // mkdtemp fills in the trailing X's in place, so after the call pattern holds the real path.
    folder_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    quillplay::ui::SetResourcesFolderForTesting(folder_);
  }
  TemporaryResources(const TemporaryResources&) = delete;
  TemporaryResources& operator=(const TemporaryResources&) = delete;
  ~TemporaryResources() {
    quillplay::ui::SetResourcesFolderForTesting({});
    // With an error_code, remove_all reports a file system error there instead of throwing out of
    // a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void Write(std::string_view fileName, std::string_view text) const {
    // The temporary stream closes at the end of this statement, so a loader that runs next reads
    // the full text.
    std::ofstream(folder_ + "/" + std::string(fileName), std::ios::binary) << text;
  }
  [[nodiscard]] const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

// The shipped description's objects in a form that tests can vary.
inline constexpr std::string_view kTestNib = R"({
  "version": 1,
  "objects": {
    "MenuBar": {"kind": "menubar", "menus": [{"title": "App", "items": [
      {"title": "Stop", "command": "not!", "key": "s"},
      {"title": "Quit", "command": "quit", "key": "q"}]}]},
    "MainWindow": {"kind": "window", "title": "Test", "views": [
      {"kind": "button", "title": "Other", "command": "othr", "id": {"signature": "BUTN", "number": 1}},
      {"kind": "progressbar", "id": {"signature": "PROG", "number": 128}, "minimum": 10,
       "maximum": 1000, "value": 10, "indeterminate": true, "animating": true},
      {"kind": "button", "title": "Stop", "command": "not!", "key": "s"}]}
  }
})";
