#include <cstdio>
#include <string>

#include "ui/front_end.h"
#include "ui/text/safe_text.h"

namespace quillplay::ui {
namespace {

class HeadlessFrontEnd final : public FrontEnd {
 public:
  void Alert(std::string_view title, std::string_view explanation) override {
    AlertLine(title, explanation);
  }
};

}  // namespace

void AlertLine(std::string_view title, std::string_view explanation) {
  const std::string line = SafeText(title) + ": " + SafeText(explanation) + "\n";
  // Nothing to do if standard error is gone: there is nowhere else to say it.
  static_cast<void>(std::fflush(stdout));
  static_cast<void>(std::fputs(line.c_str(), stderr));
  static_cast<void>(std::fflush(stderr));
}

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd() {
  return std::make_unique<HeadlessFrontEnd>();
}

}  // namespace quillplay::ui
