/*
 * Checks how JSON window descriptions become menu bars and windows, and how broken ones are
 * reported. The first tests hand text straight to ParseNib and look at the Nib it fills and at the
 * diagnostic. Another loads the application's own description from the source tree with LoadNib.
 * The last ones write files to a temporary folder and go through the API, where a failure shows as
 * a status and a line on standard error. Objects are looked up by name and read with std::get,
 * which throws if an object is of another kind.
 */
#include "ui/nib/nib_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/ui.h"
#include "resources_folder.h"
#include "ui/nib/json.h"

namespace {

using quillplay::ui::MenuBar;
using quillplay::ui::Nib;
using quillplay::ui::ParseNib;
using quillplay::ui::ProgressBar;
using quillplay::ui::PushButton;
using quillplay::ui::WindowDescription;

// Puts one view into an otherwise valid document, so that a rejection can only come from the view.
std::string WindowWith(const std::string& view) {
  return R"({"version": 1, "objects": {"W": {"kind": "window", "title": "T", "views": [)" + view +
         "]}}}";
}

// The text before extra ends in a comma, so extra must hold at least one member and must not begin
// with a comma.
std::string Bar(const std::string& extra) {
  return R"({"kind": "progressbar", "id": {"signature": "PROG", "number": 128}, )" + extra + "}";
}

// Lacks "animating" on purpose: used alone it gives the missing member case, and the other cases
// append that member after a comma of their own.
constexpr char kBarFields[] = R"("minimum": 0, "maximum": 10, "value": 0, "indeterminate": false)";

struct BrokenFile {
  std::string text;
  std::string message;  // what the diagnostic says after "t.nib: "
};

TEST(NibLoader, RejectsBrokenFilesWithTheirPlace) {
  // Lines and columns count from 1. In {"version": 1,} the comma is character 14 and the brace,
  // found where a name should be, is character 15. Of 40 opening brackets the 33rd is refused, so
  // 32 levels are still allowed. Where a case gives no line and column, only the wording is
  // checked.
  const BrokenFile cases[] = {
      {"", "line 1, column 1: unexpected end of text, expected a value"},
      {"{\n  \"version\" 1}", "line 2, column 13: expected ':'"},
      {R"({"version": 1,})", "line 1, column 15: expected a member name in double quotes"},
      {R"({"version": 1} x)", "line 1, column 16: unexpected text after the end of the document"},
      {R"({"version": 01})", "line 1, column 14: leading zero in number"},
      {"{\"a\": \"\x01\"}", "line 1, column 8: control character in string"},
      {"{\"a\": \"\xc3\x28\"}", "line 1, column 8: invalid UTF-8 in string"},
      {R"({"a": "\ud800"})", "line 1, column 8: unpaired surrogate"},
      {R"({"a": "\q"})", "line 1, column 8: unknown escape in string"},
      {R"({"a": 1, "a": 2})", R"(line 1, column 10: duplicate member "a")"},
      {std::string(40, '[') + std::string(40, ']'), "line 1, column 33: nested too deeply"},
      {R"({"version": 2, "objects": {}})", "line 1, column 1: unsupported version 2"},
      {R"({"version": 1})", R"(line 1, column 1: missing member "objects")"},
      {R"({"version": 1, "objects": {}, "extra": 0})", R"(unknown member "extra")"},
      {R"({"version": 1, "objects": {"M": {"kind": "menu"}}})", R"(unknown object kind "menu")"},
      {R"({"version": 1, "objects": {"M": {"kind": "menubar", "menus": [{"title": )"
       R"("A", "items": [{"title": "Q", "command": "qu"}]}]}}})",
       R"("command" must be four printable ASCII characters)"},
      {WindowWith(R"({"kind": "button", "title": "B", "command": "not!", "key": "ab"})"),
       R"("key" must be one printable ASCII character)"},
      {WindowWith(Bar(kBarFields)), R"(missing member "animating")"},
      {WindowWith(Bar(std::string(kBarFields) + R"(, "animating": 1)")),
       R"("animating" must be a boolean)"},
      {WindowWith(Bar(R"("minimum": 0, "maximum": 1e3, "value": 0, "indeterminate": false, )"
                      R"("animating": false)")),
       R"("maximum" must be a 32-bit integer)"},
      {WindowWith(Bar(R"("minimum": 0, "maximum": 2147483648, "value": 0, )"
                      R"("indeterminate": false, "animating": false)")),
       R"("maximum" must be a 32-bit integer)"},
      {WindowWith(Bar(R"("minimum": 5, "maximum": 4, "value": 5, "indeterminate": false, )"
                      R"("animating": false)")),
       R"("maximum" is below "minimum")"},
      {WindowWith(Bar(R"("minimum": 0, "maximum": 4, "value": 5, "indeterminate": false, )"
                      R"("animating": false)")),
       R"("value" is outside "minimum" to "maximum")"},
      {WindowWith(Bar(std::string(kBarFields) + R"(, "animating": false, "animated": true)")),
       R"(unknown member "animated")"},
      {WindowWith(R"({"kind": "slider"})"), R"(unknown view kind "slider")"},
      {WindowWith(
           R"({"kind": "button", "title": "B", "command": "not!", "id": {"signature": "P"}})"),
       R"("signature" must be four printable ASCII characters)"},
      {R"({"\n\u001b[2J": 0, "\n\u001b[2J": 1})", R"(duplicate member "\x0a\x1b[2J")"},
  };
  for (const BrokenFile& broken : cases) {
    SCOPED_TRACE(broken.text);
    Nib nib;
    std::string diagnostic;
    EXPECT_EQ(ParseNib(broken.text, "t.nib", &nib, &diagnostic), errNibMalformed);
    // A rejected file must not leave some of its objects behind in the result.
    EXPECT_TRUE(nib.objects.empty());
    // The place is required here for every case, including those whose expected message leaves it
    // out.
    EXPECT_TRUE(diagnostic.starts_with("t.nib: line ")) << diagnostic;
    EXPECT_NE(diagnostic.find(broken.message), std::string::npos) << diagnostic;
  }
}

TEST(NibLoader, ReadsEveryField) {
  Nib nib;
  std::string diagnostic;
  // Must stop the test on failure, since the lines below look up objects by name and index.
  ASSERT_EQ(ParseNib(kTestNib, "t.nib", &nib, &diagnostic), noErr) << diagnostic;
  const auto& bar = std::get<MenuBar>(nib.objects.at("MenuBar"));
  // An ASSERT, because items of menus[0] are read next without a bounds check; the size checks
  // below serve the same end.
  ASSERT_EQ(bar.menus.size(), 1U);
  ASSERT_EQ(bar.menus[0].items.size(), 2U);
  EXPECT_EQ(bar.menus[0].items[1].title, "Quit");
  EXPECT_EQ(bar.menus[0].items[1].command, kHICommandQuit);
  EXPECT_EQ(bar.menus[0].items[1].key, 'q');
  const auto& window = std::get<WindowDescription>(nib.objects.at("MainWindow"));
  EXPECT_EQ(window.title, "Test");
  ASSERT_EQ(window.views.size(), 3U);
  const auto& progress = std::get<ProgressBar>(window.views[1]);
  EXPECT_EQ(progress.viewId.signature, FourCC("PROG"));
  EXPECT_EQ(progress.viewId.id, 128);
  EXPECT_EQ(progress.minimum, 10);
  EXPECT_EQ(progress.maximum, 1000);
  EXPECT_TRUE(progress.indeterminate);
  EXPECT_TRUE(progress.animating);
  EXPECT_EQ(std::get<PushButton>(window.views[0]).key, 0);
  EXPECT_EQ(std::get<PushButton>(window.views[2]).command, FourCC("not!"));
}

TEST(NibLoader, DecodesEscapesAndRefusesOversizedText) {
  Nib nib;
  std::string diagnostic;
  const std::string text =
      R"({"version": 1, "objects": {"W\u00e9\ud83c\udfb5\/": {"kind": "window",)"
      R"( "title": "a\tb\"", "views": []}}})";
  ASSERT_EQ(ParseNib(text, "t.nib", &nib, &diagnostic), noErr) << diagnostic;
  const auto& window = std::get<WindowDescription>(nib.objects.at("W\xc3\xa9\xf0\x9f\x8e\xb5/"));
  EXPECT_EQ(window.title, "a\tb\"");

  std::string huge = R"({"version": 1, "objects": {}, "pad": ")";
  // The padding alone is as long as the limit, so the text around it takes the whole over.
  huge += std::string(quillplay::ui::kMaxJsonSize, 'x') + R"("})";
  EXPECT_EQ(ParseNib(huge, "t.nib", &nib, &diagnostic), errNibMalformed);
  // The unknown member "pad" could give errNibMalformed as well; only the wording shows that the
  // size was the reason.
  EXPECT_NE(diagnostic.find("larger than"), std::string::npos) << diagnostic;
}

TEST(NibLoader, TheShippedDescriptionHoldsWhatTheApplicationNeeds) {
  // QUILLPLAY_SOURCE_DIR has to be a string literal, as it is joined to the next one at compile
  // time.
  quillplay::ui::SetResourcesFolderForTesting(QUILLPLAY_SOURCE_DIR "/resources");
  Nib nib;
  std::string diagnostic;
  ASSERT_EQ(quillplay::ui::LoadNib("qmain", &nib, &diagnostic), noErr) << diagnostic;
  // The description is held in nib by now, so the checks below no longer need the folder.
  quillplay::ui::SetResourcesFolderForTesting({});
  const auto& items = std::get<MenuBar>(nib.objects.at("MenuBar")).menus.at(0).items;
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].command, FourCC("not!"));
  EXPECT_EQ(items[0].key, 's');
  EXPECT_EQ(items[1].command, kHICommandQuit);
  EXPECT_EQ(items[1].key, 'q');
  const auto& window = std::get<WindowDescription>(nib.objects.at("MainWindow"));
  EXPECT_EQ(window.title, "Quillplay");
  const auto& bar = std::get<ProgressBar>(window.views.at(0));
  EXPECT_EQ(bar.viewId.signature, FourCC("PROG"));
  EXPECT_EQ(bar.viewId.id, 128);
  EXPECT_EQ(bar.minimum, 0);
  EXPECT_EQ(bar.maximum, 1000);
  EXPECT_EQ(bar.value, 0);
  EXPECT_TRUE(bar.indeterminate);
  EXPECT_TRUE(bar.animating);
  EXPECT_EQ(std::get<PushButton>(window.views.at(1)).command, FourCC("not!"));
}

// Through the API: each failure is its status and one line on standard error naming the file.
TEST(NibLoader, ApiFailuresReportOneLine) {
  const TemporaryResources resources;
  resources.Write("qmain.nib", kTestNib);
  // The error is on the second line: a space, "objects" in columns 2 to 10, another space, then
  // the brace in column 12 where the colon should be.
  resources.Write("broken.nib", "{\"version\": 1,\n \"objects\" {}}");
  // One byte over the limit, 65536 + 1, which is the 65537 in the expected line.
  resources.Write("huge.nib", std::string(quillplay::ui::kMaxJsonSize + 1, ' '));
  // A directory can be opened for reading but not read, which reaches the "cannot read" message
  // instead of "cannot open".
  mkdir((resources.Folder() + "/folder.nib").c_str(), 0700);

  struct Case {
    const char* nib;
    const char* object;  // null: only CreateNibReference
    // Chooses the call that gets the object: CreateWindowFromNib when true, SetMenuBarFromNib when
    // false. The last two cases ask for an object of the other kind.
    bool window;
    OSStatus status;
    std::string line;
  };
  const Case cases[] = {
      {"missing", nullptr, false, errNibFileNotFound,
       "quillplay: missing.nib: cannot open " + resources.Folder() +
           "/missing.nib: No such file or directory\n"},
      {"folder", nullptr, false, errNibFileNotFound,
       "quillplay: folder.nib: cannot read " + resources.Folder() +
           "/folder.nib: Is a directory\n"},
      {"broken", nullptr, false, errNibMalformed,
       "quillplay: broken.nib: line 2, column 12: expected ':'\n"},
      {"huge", nullptr, false, errNibMalformed,
       "quillplay: huge.nib: file of 65537 bytes is over the limit of 64 KiB\n"},
      {"qmain", "Nothing", true, errNibObjectNotFound,
       "quillplay: qmain.nib: object \"Nothing\" not found\n"},
      {"qmain", "MenuBar", true, errNibObjectNotFound,
       "quillplay: qmain.nib: object \"MenuBar\" is a menu bar, not a window\n"},
      {"qmain", "MainWindow", false, errNibObjectNotFound,
       "quillplay: qmain.nib: object \"MainWindow\" is a window, not a menu bar\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Capturing starts before the first call, so a line written by either call counts and an extra
    // one fails the comparison.
    testing::internal::CaptureStderr();
    IBNibRef nib = nullptr;
    CFStringRef nibName = CFStringCreateWithUTF8(c.nib, strlen(c.nib));
    OSStatus status = CreateNibReference(nibName, &nib);
    // The name came from a Create function, so the test owns it and releases it.
    CFRelease(nibName);
    WindowRef window = nullptr;
    if (c.object != nullptr) {
      // With an object to look up, loading the file must succeed, so that the status and the line
      // come from the second call.
      ASSERT_EQ(status, noErr);
      CFStringRef name = CFStringCreateWithUTF8(c.object, strlen(c.object));
      status = c.window ? CreateWindowFromNib(nib, name, &window) : SetMenuBarFromNib(nib, name);
      CFRelease(name);
      DisposeNibReference(nib);
    } else {
      EXPECT_EQ(nib, nullptr);
    }
    EXPECT_EQ(status, c.status);
    // An exit status keeps only the low eight bits, so a status such as -256 would look like
    // success to a shell.
    EXPECT_NE(status & 0xff, 0);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST(NibLoader, StaleOrNullReferencesFailCleanly) {
  const TemporaryResources resources;
  resources.Write("qmain.nib", kTestNib);
  IBNibRef nib = nullptr;
  ASSERT_EQ(CreateNibReference(CFSTR("qmain"), &nib), noErr);
  // nib keeps its old value after this, which makes it the stale reference used below.
  DisposeNibReference(nib);
  WindowRef window = nullptr;
  EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("MainWindow"), &window), paramErr);
  EXPECT_EQ(SetMenuBarFromNib(nullptr, CFSTR("MenuBar")), paramErr);
  EXPECT_EQ(CreateNibReference(CFSTR("qmain"), nullptr), paramErr);
  // Nothing to compare here: the call only has to return.
  DisposeNibReference(nullptr);
}

}  // namespace
