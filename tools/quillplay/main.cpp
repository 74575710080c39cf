// quillplay [OPTION]... [FILE]: plays FILE, or the song installed with the program, by running the
// installed bundle's executable.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/finish_output.h"
#include "common/errno_text.h"
#include "common/printable.h"
#include "common/report.h"
#include "common/standard_descriptors.h"
#include "destination_list.h"
#include "installed_bundle.h"
#include "midi/delivery_trace.h"
#include "midi/port_choice.h"
#include "midi/user_limits.h"
#include "options.h"
#include "playlist.h"
#include "private_bundle.h"
#include "program_path.h"
#include "refusal_dialog.h"
#include "sequencing/smf_reader.h"
#include "sequencing/syx_file.h"
#include "settings.h"
#include "ui/model/now_playing.h"

namespace {

using quillplay::launcher::DestinationSettings;
using quillplay::launcher::Options;
using quillplay::launcher::PortRequest;
using quillplay::launcher::Settings;
using quillplay::tools::FinishOutput;

void PrintHelp() {
  std::printf(
      "Usage: quillplay [OPTION]... [FILE]...\n"
      "Play the Standard MIDI File FILE, or without FILE the song installed with the program, to\n"
      "the MIDI destination whose name begins with \"Quillmarsh\" (the last such; with none, the\n"
      "first destination), with SysEx paced at 60000 bytes per second, showing the progress. A\n"
      "FILE ending in .syx is a raw SysEx file: its messages are sent one after another. Several\n"
      "FILEs play in order in one run, each checked before anything is sent.\n"
      "\n"
      "  -l, --list              list the MIDI destinations and the one that would be played to\n"
      "  -p, --port=PORT         play to PORT: its client:port, its name or its client's name, as\n"
      "                          aconnect -o shows them (an exact match first, else the beginning\n"
      "                          of a name)\n"
      "      --sysex-speed=BPS   the instrument takes SysEx at no more than BPS bytes per second\n"
      "                          (100 to 10000000); the lower of it and 60000 is used\n"
      "      --sysex-gap=MS      pause MS milliseconds (0 to 10000) after each SysEx message\n"
      "                          before anything else goes to the instrument\n"
      "      --file-gap=SECONDS  pause between FILEs (default 1; 0 to 3600, 3 decimals at most)\n"
      "      --reset=KIND        send a gm, gs or xg reset first (default none), then wait\n"
      "      --reset-wait=MS     milliseconds (default 100; 0 to 10000) before the song\n"
      "  -v, --verbose           write a line to standard error for each message sent (its due\n"
      "                          time, when it was handed over, its first bytes) and a summary\n"
      "  -h, --help              show this help and exit\n"
      "  -V, --version           show the version and exit\n"
      "\n"
      "While it plays: s stops the progress display (the music plays on); q, Ctrl-C or Ctrl-\\\n"
      "quits. QUILLPLAY_MIDI_BACKEND chooses the MIDI backend (alsa, the default, or virtual);\n"
      "QUILLPLAY_VIRTUAL_DESTINATIONS lists the virtual destinations. A default port and each\n"
      "destination's sysex-speed and sysex-gap can be kept in $XDG_CONFIG_HOME/quillplay/settings\n"
      "(else ~/.config/quillplay/settings); options win over it (see quillplay(1)).\n"
      "\n"
      "Exit status: 0 when the song was played or quit, 1 when FILE, PORT or the start failed, 2\n"
      "for a wrong command line.\n");
}

// The speed the program sets on the destination it plays to.
constexpr std::int64_t kProgramSysExSpeed = 60000;

// What the program's MIDI service is told.
struct Choices {
  bool trace = false;
  std::optional<std::string> port;
  std::optional<std::int64_t> sysExSpeed;
  std::optional<std::int64_t> sysExGapMs;
  std::string playlist;  // what the window shows of the files played, or empty
};

// The program's MIDI service takes the user's choices from its environment; only the launcher
// sets them, so that what a shell exported never changes a run without an option.
void HandOver(const Choices& choices) {
  // NOLINTBEGIN(concurrency-mt-unsafe): one thread
  for (const char* variable : {quillplay::midi::kPortVariable, quillplay::midi::kSysExSpeedVariable,
                               quillplay::midi::kSysExGapVariable, quillplay::midi::kTraceVariable,
                               quillplay::ui::kPlaylistVariable}) {
    ::unsetenv(variable);
  }
  if (choices.trace) {
    ::setenv(quillplay::midi::kTraceVariable, "1", 1);
  }
  if (choices.port) {
    ::setenv(quillplay::midi::kPortVariable, choices.port->c_str(), 1);
  }
  if (choices.sysExSpeed) {
    ::setenv(quillplay::midi::kSysExSpeedVariable, std::to_string(*choices.sysExSpeed).c_str(), 1);
  }
  if (choices.sysExGapMs) {
    ::setenv(quillplay::midi::kSysExGapVariable, std::to_string(*choices.sysExGapMs).c_str(), 1);
  }
  if (!choices.playlist.empty()) {
    ::setenv(quillplay::ui::kPlaylistVariable, choices.playlist.c_str(), 1);
  }
  // NOLINTEND(concurrency-mt-unsafe)
}

// The choices for this run: the options, else the settings of the destination played to. Nothing
// after one line when the port names no single destination.
std::optional<Choices> Choose(const Options& options, const Settings& settings,
                              const std::optional<PortRequest>& port) {
  Choices choices{.trace = options.verbose,
                  .port = port ? std::optional(port->port) : std::nullopt,
                  .sysExSpeed = options.sysExSpeed,
                  .sysExGapMs = options.sysExGapMs,
                  .playlist = {}};
  if (!port && settings.destinations.empty()) {
    return choices;  // nothing to look up: the MIDI service is left to the program
  }
  quillplay::launcher::Target target;
  if (quillplay::launcher::ChooseTarget(port, &target) != 0) {
    return std::nullopt;
  }
  if (!target.chosen) {
    return choices;
  }
  if (const DestinationSettings* kept =
          quillplay::launcher::SettingsFor(settings, target.destinations, *target.chosen)) {
    choices.sysExSpeed = choices.sysExSpeed ? choices.sysExSpeed : kept->sysExSpeed;
    choices.sysExGapMs = choices.sysExGapMs ? choices.sysExGapMs : kept->sysExGapMs;
  }
  return choices;
}

// One file of the command line, as checked.
struct CheckedFile {
  bool raw = false;  // a raw SysEx file
  quillplay::sequencing::SyxFile syx;
  quillplay::sequencing::SmfFile smf;  // for a raw one, the song made of it
};

// Checked with the player's own reader before any MIDI is touched, so that a file it would refuse
// (missing, not a regular file, unreadable, not a valid song or SysEx file) is refused here in one
// line naming the file as it was given.
bool Check(const std::string& path, CheckedFile* file) {
  file->raw = quillplay::sequencing::IsSyxPath(path);
  return (file->raw ? quillplay::sequencing::ReadSyxFile(path.c_str(), path, &file->syx)
                    : quillplay::sequencing::ReadSmfFile(path.c_str(), path, &file->smf)) == 0;
}

// The reset message that --reset names.
std::vector<std::uint8_t> ResetMessage(quillplay::launcher::Reset reset) {
  switch (reset) {
    case quillplay::launcher::Reset::kGm:  // General MIDI System On
      return {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    case quillplay::launcher::Reset::kGs:  // GS Reset
      return {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    case quillplay::launcher::Reset::kXg:  // XG System On
      return {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    case quillplay::launcher::Reset::kNone:
      break;
  }
  return {};
}

// What Resource.mid of the private bundle holds: the bytes of the one song that were checked, the
// song made of a raw SysEx file, or the one made of a reset and the songs in a row.
// The description of the run that the window shows: each file's start, length and name as shown.
// Too long a one for the environment is left out: the window then names no file.
std::string PlaylistText(const std::vector<std::string>& names,
                         const std::vector<quillplay::launcher::SongSpan>& spans) {
  constexpr std::size_t kLongest = std::size_t{64} * 1024;
  std::string text;
  for (std::size_t index = 0; index < names.size() && index < spans.size(); ++index) {
    const std::string& name = names[index];
    const std::size_t slash = name.rfind('/');
    text +=
        std::to_string(spans[index].startMs) + " " + std::to_string(spans[index].lengthMs) + " " +
        quillplay::common::Printable(slash == std::string::npos ? name : name.substr(slash + 1)) +
        "\n";
  }
  return text.size() > kLongest ? std::string() : text;
}

std::optional<std::vector<std::uint8_t>> SongToHold(
    std::vector<CheckedFile>& files, const std::vector<std::string>& names, const Options& options,
    const Choices& choices, std::vector<quillplay::launcher::SongSpan>* spans) {
  // A raw SysEx file plays as a song of its messages, each due when the one before is through at
  // the speed the output will pace it at, so that the bar moves with the bytes delivered.
  const std::int64_t speed =
      std::min(kProgramSysExSpeed, choices.sysExSpeed.value_or(kProgramSysExSpeed));
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (files[index].raw &&
        quillplay::sequencing::SyxAsSong(files[index].syx, names[index], speed,
                                         choices.sysExGapMs.value_or(0), &files[index].smf) != 0) {
      return std::nullopt;
    }
  }
  const std::vector<std::uint8_t> reset = ResetMessage(options.reset);
  if (files.size() == 1 && reset.empty()) {
    spans->push_back(
        {.startMs = 0,
         .lengthMs = std::llround(quillplay::launcher::SongSeconds(files.front().smf) * 1000)});
    const auto bytes = files.front().smf.Bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  std::vector<quillplay::launcher::PlaylistEntry> entries;
  // The reset goes first, paced as any SysEx, and the song waits for the instrument to settle.
  quillplay::sequencing::SmfFile resetSong;
  if (!reset.empty()) {
    const std::vector<quillplay::sequencing::SyxMessage> one{{.offset = 0, .size = reset.size()}};
    if (quillplay::sequencing::ReadMadeSong(quillplay::sequencing::SyxAsSmf(reset, one, speed, 0),
                                            "--reset", &resetSong) != 0) {
      return std::nullopt;
    }
    entries.push_back({.file = &resetSong, .pauseBeforeMs = 0});
  }
  for (CheckedFile& file : files) {
    const std::int64_t pause =
        entries.empty() ? 0 : (&file == &files.front() ? options.resetWaitMs : options.fileGapMs);
    entries.push_back({.file = &file.smf, .pauseBeforeMs = pause});
  }
  std::vector<std::uint8_t> joined = quillplay::launcher::JoinSongs(entries, spans);
  if (!reset.empty()) {
    spans->erase(spans->begin());  // the reset's own
  }
  if (joined.size() > quillplay::sequencing::kMaxSmfFileSize) {
    quillplay::common::Report("the files together make a song of more than " +
                              std::to_string(quillplay::sequencing::kMaxSmfFileSize >> 20) +
                              " MiB, more than the player takes");
    return std::nullopt;
  }
  return joined;
}

int Play(const Options& options, const Settings& settings, const std::optional<PortRequest>& port) {
  // Every file before anything at all is sent: an update refused at its 17th file of 32 leaves the
  // instrument worse off than one refused before the first.
  std::vector<std::string> names = options.files;
  std::vector<CheckedFile> files(names.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!Check(names[index], &files[index])) {
      quillplay::launcher::ShowRefusalDialog(names[index]);
      return 1;
    }
  }
  std::optional<Choices> choices = Choose(options, settings, port);
  if (!choices) {
    return 1;
  }
  const std::optional<std::string> executable = quillplay::launcher::InstalledExecutable();
  if (!executable) {
    return 1;
  }
  // The installed song goes through a private bundle too where the program cannot start by its own
  // path (a prefix holding ".app", or too long), or where a reset goes before it.
  if (files.empty() && (options.reset != quillplay::launcher::Reset::kNone ||
                        !quillplay::launcher::WhyProgramCannotStartBy(*executable).empty())) {
    names.push_back(executable->substr(0, executable->rfind("MacOS/")) + "Resources/Resource.mid");
    files.resize(1);
    if (!Check(names.front(), &files.front())) {
      return 1;
    }
  }
  std::vector<quillplay::launcher::SongSpan> spans;
  const std::optional<std::vector<std::uint8_t>> held =
      files.empty() ? std::vector<std::uint8_t>{}
                    : SongToHold(files, names, options, *choices, &spans);
  if (!held) {
    return 1;
  }
  if (!options.files.empty()) {
    choices->playlist = PlaylistText(names, spans);
  }
  HandOver(*choices);
  quillplay::launcher::RemoveStaleBundles();
  std::string startedAs = *executable;
  if (!held->empty()) {
    std::optional<std::string> privatePath = quillplay::launcher::MakePrivateBundle(*held);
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
  // First of all, as the program does: a closed standard stream must not lend its number to a
  // descriptor of the private bundle's or its cleaner's.
  const bool outputClosed = quillplay::common::FillClosedStandardDescriptors().at(STDOUT_FILENO);
  // Names and messages are written as the user's locale reads them.
  static_cast<void>(std::setlocale(LC_ALL, ""));  // NOLINT(concurrency-mt-unsafe): one thread
  quillplay::common::UseLocaleCharset();
  Options options;
  if (const int status = quillplay::launcher::ParseOptions(argc, argv, &options); status != 0) {
    return status;
  }
  if (options.help) {
    PrintHelp();
    return FinishOutput(outputClosed);
  }
  if (options.version) {
    std::printf("quillplay %s\n", QUILLPLAY_VERSION);
    return FinishOutput(outputClosed);
  }
  // Before the MIDI service first looks: the launcher's own list is never narrowed.
  HandOver({});
  const std::optional<Settings> settings = quillplay::launcher::ReadSettings();
  if (!settings) {
    return 1;  // a speed or pause the user needs may be in it: nothing is sent without it
  }
  std::optional<PortRequest> port;
  if (options.port) {
    port = PortRequest{.port = *options.port, .reason = "chosen by --port", .what = "--port"};
  } else if (settings->port) {
    port = PortRequest{
        .port = *settings->port, .reason = "from the settings", .what = settings->path + ": port"};
  }
  if (options.list) {
    return outputClosed ? FinishOutput(true) : quillplay::launcher::ListDestinations(port);
  }
  return Play(options, *settings, port);
}
