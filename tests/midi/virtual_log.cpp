/*
 * Turns the text log of a virtual destination into LogLines that tests can filter or flatten.
 * ReadLog does the parsing; the functions after it select from its result and keep the log's
 * order. A TempDir must outlive the reading, since its destructor deletes the logs.
 */
#include "virtual_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace quillplay::midi::test {

std::vector<LogLine> ReadLog(const std::string& path) {
  static const std::regex kDelivery(R"(^([0-9]+\.[0-9]{6})((?: [0-9a-f]{2})+)$)");
  std::vector<LogLine> lines;
  // A log that cannot be opened gives an empty list, not a test failure.
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    LogLine line;
    line.text = text;
    // Anything else, even an empty line, must parse as a delivery; otherwise the test fails but
    // runs on without that line.
    if (!text.starts_with("# ")) {
      std::smatch match;
      if (!std::regex_match(text, match, kDelivery)) {
        ADD_FAILURE() << "malformed log line: \"" << text << "\"";
        continue;
      }
      line.delivery = true;
      line.time = std::stod(match[1]);
      const std::string hex = match[2];
      // The group begins with a space: in " 90 3c 40" the pairs start at 1, 4 and 7.
      for (std::size_t at = 1; at < hex.size(); at += 3) {
        line.bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> Comments(const std::vector<LogLine>& lines) {
  std::vector<std::string> comments;
  for (const LogLine& line : lines) {
    if (!line.delivery) {
      comments.push_back(line.text);
    }
  }
  return comments;
}

std::vector<LogLine> Deliveries(const std::vector<LogLine>& lines) {
  std::vector<LogLine> deliveries;
  for (const LogLine& line : lines) {
    if (line.delivery) {
      deliveries.push_back(line);
    }
  }
  return deliveries;
}

std::vector<std::uint8_t> DeliveredBytes(const std::vector<LogLine>& lines) {
  std::vector<std::uint8_t> bytes;
  for (const LogLine& line : lines) {
    // Comment lines carry no bytes, so unfiltered lines work too.
    bytes.insert(bytes.end(), line.bytes.begin(), line.bytes.end());
  }
  return bytes;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillplay-midi-XXXXXX").string();
  // Overwrites the Xs in place with the name it created.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // With an error code this reports failure instead of throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quillplay::midi::test
