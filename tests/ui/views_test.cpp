/*
 * Exercises view lookup, control values and control data through the window system's public calls.
 * Each test makes its own window with MakeTestWindow, so what one test sets cannot reach another.
 * The expected results rest on the described progress bar: range 10 to 1000, value 10, both flags
 * on.
 */
#include <gtest/gtest.h>

#include "main_window.h"
#include "platform/ui.h"

namespace {

constexpr HIViewID kBarId = {FourCC("PROG"), 128};

// A failed lookup is recorded as a test failure but does not stop the test, and the caller then
// gets null.
HIViewRef FindBar(WindowRef window) {
  HIViewRef bar = nullptr;
  EXPECT_EQ(HIViewFindByID(HIViewGetRoot(window), kBarId, &bar), noErr);
  return bar;
}

TEST(Views, FindsViewsByIdAmongTheDescendants) {
  WindowRef window = MakeTestWindow();
  HIViewRef root = HIViewGetRoot(window);
  ASSERT_NE(root, nullptr);
  HIViewRef bar = nullptr;
  ASSERT_EQ(HIViewFindByID(root, kBarId, &bar), noErr);
  HIViewRef button = nullptr;
  ASSERT_EQ(HIViewFindByID(root, {FourCC("BUTN"), 1}, &button), noErr);
  EXPECT_NE(bar, button);
  EXPECT_EQ(GetControl32BitValue(bar), 10);  // the description's value

  // The right signature with another number, or the reverse, is another view.
  HIViewRef none = nullptr;
  EXPECT_EQ(HIViewFindByID(root, {FourCC("PROG"), 129}, &none), errUnknownControl);
  EXPECT_EQ(HIViewFindByID(root, {FourCC("BUTN"), 128}, &none), errUnknownControl);
  // A failed search leaves the caller's reference as it was.
  EXPECT_EQ(none, nullptr);

  // A second window has views of its own.
  EXPECT_NE(FindBar(MakeTestWindow()), bar);
}

TEST(Views, ValuesAreClampedToTheBarsRange) {
  HIViewRef bar = FindBar(MakeTestWindow());
  const struct {
    SInt32 set;
    SInt32 got;
  } cases[] = {{482, 482}, {1000, 1000}, {1001, 1000}, {INT32_MAX, 1000}, {9, 10}, {INT32_MIN, 10}};
  // The same bar takes the values in turn: 1001 comes back as 1000 and 9 as 10, so the limits
  // themselves are allowed.
  for (const auto& c : cases) {
    SetControl32BitValue(bar, c.set);
    EXPECT_EQ(GetControl32BitValue(bar), c.got) << c.set;
  }
}

TEST(Views, ProgressBarFlagsAreOneByteControlData) {
  HIViewRef bar = FindBar(MakeTestWindow());
  for (const ResType tag : {kControlProgressBarIndeterminateTag, kControlProgressBarAnimatingTag}) {
    // Starts as neither 0 nor 1, so reading 1 below shows that the call wrote the byte.
    Boolean flag = 7;
    Size size = 0;
    ASSERT_EQ(GetControlData(bar, kControlEntireControl, tag, 1, &flag, &size), noErr);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(size, 1);
    const Boolean off = 0;
    ASSERT_EQ(SetControlData(bar, kControlEntireControl, tag, 1, &off), noErr);
    // The size is optional: a null pointer for it is accepted.
    ASSERT_EQ(GetControlData(bar, kControlEntireControl, tag, 1, &flag, nullptr), noErr);
    EXPECT_EQ(flag, 0);
  }
  // Switching one flag leaves the other alone.
  const Boolean on = 1;
  // Both flags are off after the loop. Part 0 is kControlEntireControl.
  ASSERT_EQ(SetControlData(bar, 0, kControlProgressBarAnimatingTag, 1, &on), noErr);
  // Preset to 1, so that the 0 expected below must come from the control.
  Boolean indeterminate = 1;
  GetControlData(bar, 0, kControlProgressBarIndeterminateTag, 1, &indeterminate, nullptr);
  EXPECT_EQ(indeterminate, 0);
}

TEST(Views, BadControlDataFailsWithoutEffect) {
  WindowRef window = MakeTestWindow();
  HIViewRef bar = FindBar(window);
  HIViewRef button = nullptr;
  ASSERT_EQ(HIViewFindByID(HIViewGetRoot(window), {FourCC("BUTN"), 1}, &button), noErr);
  const UInt16 wide = 0;
  const Boolean off = 0;
  // An unknown tag, a part other than the whole control, and a control without this flag are
  // reported as errUnknownControl. A wrong size or null data for a valid flag gives paramErr.
  EXPECT_EQ(SetControlData(bar, 0, FourCC("what"), 1, &off), errUnknownControl);
  EXPECT_EQ(SetControlData(bar, 1, kControlProgressBarAnimatingTag, 1, &off), errUnknownControl);
  EXPECT_EQ(SetControlData(button, 0, kControlProgressBarAnimatingTag, 1, &off), errUnknownControl);
  EXPECT_EQ(SetControlData(bar, 0, kControlProgressBarAnimatingTag, 2, &wide), paramErr);
  EXPECT_EQ(SetControlData(bar, 0, kControlProgressBarAnimatingTag, 1, nullptr), paramErr);
  Boolean flag = 0;
  EXPECT_EQ(GetControlData(bar, 0, kControlProgressBarAnimatingTag, 0, &flag, nullptr), paramErr);
  ASSERT_EQ(GetControlData(bar, 0, kControlProgressBarAnimatingTag, 1, &flag, nullptr), noErr);
  // The description sets this flag, so a 1 here means that none of the refused calls above
  // switched it off.
  EXPECT_EQ(flag, 1);  // still as described

  // Null and foreign references: statuses and no-ops, never a crash.
  HIViewRef found = nullptr;
  EXPECT_EQ(HIViewGetRoot(nullptr), nullptr);
  EXPECT_EQ(HIViewFindByID(nullptr, kBarId, &found), paramErr);
  EXPECT_EQ(HIViewFindByID(HIViewGetRoot(window), kBarId, nullptr), paramErr);
  // A view passed off as a window is recognized as not being one and has no root.
  EXPECT_EQ(HIViewGetRoot(reinterpret_cast<WindowRef>(bar)), nullptr);
  EXPECT_EQ(SetControlData(nullptr, 0, kControlProgressBarAnimatingTag, 1, &off), paramErr);
  // The setter returns no status, so a null reference or a button, which has no value, is simply
  // ignored and reads back as 0.
  SetControl32BitValue(nullptr, 5);
  SetControl32BitValue(button, 5);
  EXPECT_EQ(GetControl32BitValue(nullptr), 0);
  EXPECT_EQ(GetControl32BitValue(button), 0);
  ShowWindow(nullptr);
}

}  // namespace
