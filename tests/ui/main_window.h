// The test description's window, made through the API.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui.h"
#include "resources_folder.h"

// Writes nibText as qmain.nib, loads it, sets its MenuBar and returns its MainWindow, which
// outlives the disposed nib reference. Failures are recorded without stopping, so the result may
// be null.
inline WindowRef MakeTestWindow(std::string_view nibText = kTestNib) {
  const TemporaryResources resources;
  resources.Write("qmain.nib", nibText);
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  EXPECT_EQ(CreateNibReference(CFSTR("qmain"), &nib), noErr);
  EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
  EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("MainWindow"), &window), noErr);
  DisposeNibReference(nib);
  return window;
}
