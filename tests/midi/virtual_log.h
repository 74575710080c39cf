// Reading what a virtual destination wrote, and a directory for the logs of one test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillplay::midi::test {

struct LogLine {
  std::string text;  // as it stands, for comments ("# closed")
  bool delivery = false;
  double time = 0;  // delivery lines: monotonic seconds
  std::vector<std::uint8_t> bytes;
};

// Every line of the log; a delivery line that is not "T HEX" exactly is a test failure.
std::vector<LogLine> ReadLog(const std::string& path);

std::vector<std::string> Comments(const std::vector<LogLine>& lines);
std::vector<std::uint8_t> DeliveredBytes(const std::vector<LogLine>& lines);
std::vector<LogLine> Deliveries(const std::vector<LogLine>& lines);

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  [[nodiscard]] std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace quillplay::midi::test
