#include "common/feedback.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/text/safe_text.h"

namespace {

using quillplay::common::CurrentFeedback;
using quillplay::common::ReportDestination;

// A long name is cut before a whole character, so that it never shows a broken one.
TEST(Feedback, ALongDestinationNameIsCutBetweenCharacters) {
  std::string name;
  for (int i = 0; i < 200; ++i) {
    name += "\xc3\xa9";  // é, two bytes: byte 255 is the first half of one
  }
  ReportDestination(name);
  const std::string kept = CurrentFeedback().destination;
  EXPECT_EQ(kept, name.substr(0, 254));
  EXPECT_EQ(quillplay::ui::SafeText(kept), kept);
  ReportDestination("Quillmarsh Port 1");
  EXPECT_EQ(CurrentFeedback().destination, "Quillmarsh Port 1");
  quillplay::common::ResetFeedback();
}

}  // namespace
