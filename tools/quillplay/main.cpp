// quillplay [OPTION]... [FILE]: plays FILE, or the song installed with the program, by running the
// installed bundle's executable.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/finish_output.h"
#include "common/errno_text.h"
#include "common/report.h"
#include "destination_list.h"
#include "installed_bundle.h"
#include "private_bundle.h"
#include "sequencing/smf_reader.h"

namespace {

using quillplay::tools::FinishOutput;

constexpr const char* kUsage = "Usage: quillplay [OPTION]... [FILE]\n";

void PrintHelp() {
  std::printf(
      "%s"
      "Play the Standard MIDI File FILE, or without FILE the song installed with the program, to\n"
      "the MIDI destination whose name begins with \"Quillmarsh\" (the last such; with none, the\n"
      "first destination), with SysEx paced at 60000 bytes per second, showing the progress.\n"
      "\n"
      "  -l, --list      list the MIDI destinations and the one that would be played to\n"
      "  -h, --help      show this help and exit\n"
      "  -V, --version   show the version and exit\n"
      "\n"
      "While it plays: s stops the progress display (the music plays on); q, Ctrl-C or Ctrl-\\\n"
      "quits. QUILLPLAY_MIDI_BACKEND chooses the MIDI backend (alsa, the default, or virtual);\n"
      "QUILLPLAY_VIRTUAL_DESTINATIONS lists the virtual destinations.\n"
      "\n"
      "Exit status: 0 when the song was played or quit, 1 when FILE or the start failed, 2 for a\n"
      "wrong command line.\n",
      kUsage);
}

int UsageError() {
  (void)std::fprintf(stderr, "%sTry 'quillplay --help' for more information.\n", kUsage);
  return 2;
}

int Play(const char* song) {
  // Checked with the player's own reader before any MIDI is touched, so that a file it would refuse
  // (missing, not a regular file, unreadable, not a valid song) is refused here in one line naming
  // the file as it was given.
  if (quillplay::sequencing::SmfFile checked;
      song != nullptr && quillplay::sequencing::ReadSmfFile(song, song, &checked) != 0) {
    return 1;
  }
  const std::optional<std::string> executable = quillplay::launcher::InstalledExecutable();
  if (!executable) {
    return 1;
  }
  quillplay::launcher::RemoveStaleBundles();
  std::string startedAs = *executable;
  if (song != nullptr) {
    std::optional<std::string> privatePath = quillplay::launcher::MakePrivateBundle(song);
    if (!privatePath) {
      return 1;
    }
    startedAs = std::move(*privatePath);
  }
  // The program reads only its first argument, the path it was started by.
  char* const argv[] = {startedAs.data(), nullptr};
  ::execv(executable->c_str(), argv);
  quillplay::common::Report("cannot run " + *executable + ": " +
                            quillplay::common::ErrnoText(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  static const option kLongOptions[] = {
      {"list", no_argument, nullptr, 'l'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  bool list = false;
  int option = 0;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): parsed before any thread starts
  while ((option = getopt_long(argc, argv, "lhV", kLongOptions, nullptr)) != -1) {
    switch (option) {
      case 'l':
        list = true;
        break;
      case 'h':
        PrintHelp();
        return FinishOutput();
      case 'V':
        std::printf("quillplay %s\n", QUILLPLAY_VERSION);
        return FinishOutput();
      default:
        return UsageError();
    }
  }
  const int operands = argc - optind;
  if (operands > 1 || (list && operands > 0)) {
    (void)std::fprintf(stderr, "quillplay: %s\n",
                       list ? "--list takes no FILE" : "one FILE at most");
    return UsageError();
  }
  if (list) {
    return quillplay::launcher::ListDestinations();
  }
  return Play(operands == 1 ? argv[optind] : nullptr);
}
