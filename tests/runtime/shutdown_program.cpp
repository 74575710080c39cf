// Plays a note to a virtual destination and ends by the way named by its first argument, printing
// each step of the runtime's shutdown on standard error with what the destination's log holds by
// then: "STEP note-offs=N closed=0|1", " off-main" for a step that runs on another thread than the
// main one, and with SHUTDOWN_TTY set, " tty=raw|cooked" for the controlling terminal's modes. Its
// second argument is the song, a Standard MIDI File.
// - completion: the loop ends once the player is past the song's end, and main returns.
// - quit: a quit command ends the loop.
// - signal: SIGTERM from a timer ends the loop.
// - alert: a stop alert, then exit(1), as a failed start does.
// - exit-in-timer: exit(3) from a timer tick, as a lost player position does.
// - stuck: SIGTERM, then a timer tick that never returns, as a call stuck on a pipe would.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/midi.h"
#include "platform/power.h"
#include "platform/sequencing.h"
#include "platform/ui.h"
#include "runtime/runtime.h"

namespace {

std::string_view gWay;
MusicPlayer gPlayer = nullptr;

void PrintStep(std::string_view step) {
  const char* path = std::getenv("SHUTDOWN_LOG");  // NOLINT(concurrency-mt-unsafe): main thread
  std::ifstream log(path != nullptr ? path : "");
  int noteOffs = 0;
  std::string last;
  for (std::string line; std::getline(log, line);) {
    noteOffs += line.ends_with(" 80 3c 40") ? 1 : 0;
    last = line;
  }
  std::string tty;
  if (std::getenv("SHUTDOWN_TTY") != nullptr) {  // NOLINT(concurrency-mt-unsafe): main thread
    termios modes{};
    const int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    const bool raw = fd >= 0 && tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
    if (fd >= 0) {
      close(fd);
    }
    tty = raw ? " tty=raw" : " tty=cooked";
  }
  const char* thread = gettid() == getpid() ? "" : " off-main";
  static_cast<void>(std::fprintf(stderr, "%.*s note-offs=%d closed=%d%s%s\n",
                                 static_cast<int>(step.size()), step.data(), noteOffs,
                                 last == "# closed" ? 1 : 0, thread, tty.c_str()));
}

void Tick(EventLoopTimerRef /*timer*/, void* /*data*/) {
  UpdateSystemActivity(OverallAct);
  if (gWay == "completion") {
    MusicTimeStamp time = 0;
    MusicPlayerGetTime(gPlayer, &time);
    if (time > 0.2) {
      QuitApplicationEventLoop();
    }
  } else if (gWay == "quit") {
    HICommand quit{};
    quit.commandID = kHICommandQuit;
    ProcessHICommand(&quit);
  } else if (gWay == "signal") {
    static_cast<void>(raise(SIGTERM));
  } else if (gWay == "alert") {
    const unsigned char title[] = "\x05Title";
    const unsigned char text[] = "\x04Text";
    SInt16 item = 0;
    StandardAlert(kAlertStopAlert, title, text, nullptr, &item);
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): how a failed start ends
  } else if (gWay == "exit-in-timer") {
    std::exit(3);  // NOLINT(concurrency-mt-unsafe): what is tested
  } else if (gWay == "stuck") {
    static_cast<void>(kill(getpid(), SIGTERM));  // for the process: any thread may see it
    int never[2] = {-1, -1};
    char byte = 0;
    while (pipe(never) != 0 || read(never[0], &byte, 1) != 0) {
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  gWay = argv[1];
  quillplay::runtime::ObserveShutdown(PrintStep);
  MusicSequence sequence = nullptr;
  FSRef file{};
  if (NewMusicSequence(&sequence) != noErr ||
      FSPathMakeRef(reinterpret_cast<const UInt8*>(argv[2]), &file, nullptr) != noErr ||
      MusicSequenceLoadSMFWithFlags(sequence, &file, 0) != noErr ||
      MusicSequenceSetMIDIEndpoint(sequence, MIDIGetDestination(0)) != noErr ||
      NewMusicPlayer(&gPlayer) != noErr || MusicPlayerSetSequence(gPlayer, sequence) != noErr ||
      MusicPlayerStart(gPlayer) != noErr) {
    return 2;
  }
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.05, 0.05, Tick, nullptr, nullptr);
  RunApplicationEventLoop();
  return 0;
}
