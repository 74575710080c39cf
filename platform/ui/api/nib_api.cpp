// Interface descriptions: loading them, and making the menu bar and windows they describe.
#include <string>

#include "common/guard.h"
#include "common/report.h"
#include "platform/ui.h"
#include "runtime/runtime.h"
#include "ui/model/state.h"
#include "ui/text/safe_text.h"

using quillplay::common::Guarded;
using quillplay::runtime::Ui;
using quillplay::ui::Id;
using quillplay::ui::IdFromRef;
using quillplay::ui::LoadedNib;
using quillplay::ui::NewId;
using quillplay::ui::RefFromId;

namespace {

using quillplay::common::Report;

// Used only for the wording of a report. Whatever is not a menu bar is called a window, so a
// further kind of object would need its own case here and in FindObject.
const char* KindName(const quillplay::ui::NibObject& object) {
  return std::holds_alternative<quillplay::ui::MenuBar>(object) ? "a menu bar" : "a window";
}

// The object of that name and kind, or null after reporting what is wrong.
template <typename Kind>
const Kind* FindObject(const LoadedNib& loaded, const std::string& name) {
  const auto found = loaded.nib.objects.find(name);
  if (found == loaded.nib.objects.end()) {
    Report(loaded.fileName + ": object " + quillplay::ui::Quoted(name) + " not found");
    return nullptr;
  }
  // Gives null when the object is of the other kind. Otherwise the pointer leads into the loaded
  // nib itself, so it must not be used once that nib has been removed.
  const Kind* object = std::get_if<Kind>(&found->second);
  if (object == nullptr) {
    const char* wanted = std::is_same_v<Kind, quillplay::ui::MenuBar> ? "a menu bar" : "a window";
    Report(loaded.fileName + ": object " + quillplay::ui::Quoted(name) + " is " +
           KindName(found->second) + ", not " + wanted);
  }
  return object;
}

// Adds the view to the model at once, while its window is not there yet; the caller therefore
// draws the window's id first and passes it in.
Id MakeView(Id window, const quillplay::ui::ViewDescription& description) {
  const Id id = NewId();
  quillplay::ui::View& view = Ui().AddView(id);
  view.window = window;
  // The generic lambda serves each kind of view, so each must have a viewId. The whole description
  // becomes the view's content, which is where FindProgressBar later looks for its bar.
  std::visit(
      [&](const auto& content) {
        view.viewId = content.viewId;
        view.content = content;
      },
      description);
  return id;
}

}  // namespace

OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef* outNibRef) {
  return Guarded([&] {
    // Runs ahead of the argument check, so that even a refused call has started the runtime before
    // Ui() is used.
    quillplay::runtime::EnsureStarted();
    if (outNibRef == nullptr) {
      return paramErr;
    }
    *outNibRef = nullptr;
    LoadedNib loaded;
    const std::string name = quillplay::ui::NameOf(inNibName);
    // The cleaned-up name is only for reports; LoadNib below gets the name as it was given.
    loaded.fileName = quillplay::ui::SafeText(name) + ".nib";
    std::string diagnostic;
    const OSStatus status = quillplay::ui::LoadNib(name, &loaded.nib, &diagnostic);
    // On failure the caller's reference stays null and nothing is added to the model.
    if (status != noErr) {
      Report(diagnostic);
      return status;
    }
    const Id id = NewId();
    // The model takes over the loaded nib, which stays there until DisposeNibReference removes it
    // by this id.
    Ui().AddNib(id, std::move(loaded));
    *outNibRef = RefFromId<IBNibRef>(id);
    return noErr;
  });
}

OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName) {
  return Guarded([&] {
    const LoadedNib* loaded = Ui().FindNib(IdFromRef(inNibRef));
    if (loaded == nullptr) {
      return paramErr;
    }
    const auto* bar = FindObject<quillplay::ui::MenuBar>(*loaded, quillplay::ui::NameOf(inName));
    // A missing name and an object of the wrong kind give the same status; only the line
    // FindObject reports tells them apart.
    if (bar == nullptr) {
      return errNibObjectNotFound;
    }
    Ui().SetMenuBar(*bar);
    Ui().Changed();
    return noErr;
  });
}

OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow) {
  return Guarded([&] {
    if (outWindow == nullptr) {
      return paramErr;
    }
    *outWindow = nullptr;
    const LoadedNib* loaded = Ui().FindNib(IdFromRef(inNibRef));
    if (loaded == nullptr) {
      return paramErr;
    }
    const auto* description =
        FindObject<quillplay::ui::WindowDescription>(*loaded, quillplay::ui::NameOf(inName));
    if (description == nullptr) {
      return errNibObjectNotFound;
    }
    // The ids are drawn before anything is added, because the parts refer to each other: the views
    // and the root carry the window's id, and the window carries the ids of its root and event
    // target.
    const Id windowId = NewId();
    quillplay::ui::Window window;
    window.title = description->title;
    window.root = NewId();
    window.target = NewId();
    quillplay::ui::View root;
    root.window = windowId;
    // The children keep the order of the description, and HIViewFindByID relies on it to decide
    // which of two equal IDs is found first.
    for (const auto& view : description->views) {
      root.children.push_back(MakeView(windowId, view));
    }
    Ui().AddWindow(windowId, std::move(window), std::move(root));
    *outWindow = RefFromId<WindowRef>(windowId);
    return noErr;
  });
}

void DisposeNibReference(IBNibRef inNibRef) {
  Guarded([&] {
    Ui().RemoveNib(IdFromRef(inNibRef));
    return noErr;
  });
}

void ShowWindow(WindowRef window) {
  // The status goes no further than the guard, as the function has no result.
  Guarded([&] { return Ui().ShowWindow(IdFromRef(window)) ? noErr : paramErr; });
}
