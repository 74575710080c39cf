/*
 * Sends commands through ProcessHICommand and checks which handlers run, in what order, and what
 * the sender gets back. Each test shows a window first, then installs handlers on its event target
 * or on the application's. Recorder handlers append their names to a list, so the list's contents
 * show the path a command took. A handler that returns eventNotHandledErr lets the command travel
 * on, and noErr stops it there. The last test covers the reading of event parameters and the
 * arguments that are refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_window.h"
#include "platform/ui.h"

namespace {

constexpr EventTypeSpec kCommandEvent = {kEventClassCommand, kEventCommandProcess};

// One handler in a chain: records that it ran and what it read, returns its scripted result.
struct Recorder {
  std::string name;
  OSStatus result;
  // Shared by the recorders of one test, so that a single list shows the order across targets.
  std::vector<std::string>* calls;
  MenuCommand seen = 0;

  static OSStatus Handle(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<Recorder*>(data);
    HICommand command{};
    EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr,
                                sizeof command, nullptr, &command),
              noErr);
    self->seen = command.commandID;
    self->calls->push_back(self->name);
    return self->result;
  }
};

// A failed ASSERT leaves only this function, so the calling test goes on with the failure
// recorded.
void Install(EventTargetRef target, Recorder* recorder) {
  ASSERT_EQ(InstallEventHandler(target, Recorder::Handle, 1, &kCommandEvent, recorder, nullptr),
            noErr);
}

OSStatus Send(MenuCommand id) {
  HICommand command{};
  command.commandID = id;
  return ProcessHICommand(&command);
}

TEST(Commands, GoToTheWindowNewestFirstThenToTheApplication) {
  WindowRef window = MakeTestWindow();
  ShowWindow(window);
  // Static: the application's handlers stay installed for the rest of the process.
  static std::vector<std::string> calls;
  // It has to pass commands on: staying installed, it also sees those sent by tests that run later
  // in the process.
  static Recorder app{"application", eventNotHandledErr, &calls};
  Recorder older{"window older", eventNotHandledErr, &calls};
  Recorder newer{"window newer", eventNotHandledErr, &calls};
  Install(GetApplicationEventTarget(), &app);
  Install(GetWindowEventTarget(window), &older);
  Install(GetWindowEventTarget(window), &newer);

  // All three handlers pass the command on, so the sender gets eventNotHandledErr itself.
  EXPECT_EQ(Send(FourCC("not!")), eventNotHandledErr);
  EXPECT_EQ(calls, (std::vector<std::string>{"window newer", "window older", "application"}));
  EXPECT_EQ(older.seen, FourCC("not!"));

  // A result other than -9874 ends the chain and is the command's result.
  calls.clear();
  newer.result = noErr;
  EXPECT_EQ(Send(FourCC("othr")), noErr);
  EXPECT_EQ(calls, (std::vector<std::string>{"window newer"}));
}

TEST(Commands, HandlersInstalledDuringACommandWaitForTheNext) {
  WindowRef window = MakeTestWindow();
  ShowWindow(window);
  static std::vector<std::string> calls;
  // Static also because Installer is a local class, whose functions cannot use the test's
  // automatic variables.
  static Recorder late{"late", eventNotHandledErr, &calls};
  struct Installer {
    static OSStatus Handle(EventHandlerCallRef, EventRef, void* data) {
      Install(GetWindowEventTarget(static_cast<WindowRef>(data)), &late);
      return eventNotHandledErr;
    }
  };
  EventHandlerRef handler = nullptr;
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), Installer::Handle, 1, &kCommandEvent,
                                window, &handler),
            noErr);
  EXPECT_NE(handler, nullptr);
  // The handler adds late to the chain while this very command is walking it, so late must not run
  // yet.
  Send(FourCC("one "));
  EXPECT_TRUE(calls.empty());
  // This command runs the late installed by the first one and installs it once more. That second
  // installation has to wait too, so the list holds one entry, not two.
  Send(FourCC("two "));
  EXPECT_EQ(calls, std::vector<std::string>{"late"});
}

TEST(Commands, QuitEndsTheLoopUnlessAHandlerTakesIt) {
  WindowRef window = MakeTestWindow();
  ShowWindow(window);
  std::vector<std::string> calls;
  Recorder keeper{"keeper", noErr, &calls};
  Install(GetWindowEventTarget(window), &keeper);
  // The window's handler takes the first two quits; once it passes them on, the loop ends.
  struct Timers {
    static void SendQuit(EventLoopTimerRef, void* data) {
      auto* taker = static_cast<Recorder*>(data);
      // The size is read before sending. The first two quits find 0 and 1 entries and are taken
      // with noErr; the third finds 2, so keeper records it and passes it on. That makes the 3
      // entries expected below.
      if (taker->calls->size() == 2) {
        taker->result = eventNotHandledErr;
      }
      Send(kHICommandQuit);
    }
  };
  EventLoopTimerRef quitter = nullptr;
  // Times are in seconds: the first quit comes after 10 ms, the next ones 20 ms apart.
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.01, 0.02, Timers::SendQuit, &keeper, &quitter);
  RunApplicationEventLoop();
  RemoveEventLoopTimer(quitter);
  EXPECT_EQ(calls.size(), 3U);
  EXPECT_EQ(keeper.seen, kHICommandQuit);
}

TEST(Commands, EventParametersAndBadArguments) {
  struct Probe {
    static OSStatus Handle(EventHandlerCallRef, EventRef event, void*) {
      HICommand command{};
      EXPECT_EQ(GetEventParameter(event, FourCC("what"), typeHICommand, nullptr, sizeof command,
                                  nullptr, &command),
                eventParameterNotFoundErr);
      // The right parameter asked for as another type counts as not found, not as a bad argument.
      EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, FourCC("TEXT"), nullptr,
                                  sizeof command, nullptr, &command),
                eventParameterNotFoundErr);
      // 13 is one byte short of the 14 that the successful read below reports, so the command does
      // not fit.
      EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, 13,
                                  nullptr, &command),
                paramErr);
      EventParamType type = 0;
      ByteCount size = 0;
      EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeHICommand, &type,
                                  sizeof command, &size, &command),
                noErr);
      EXPECT_EQ(type, typeHICommand);
      EXPECT_EQ(size, 14U);
      EXPECT_EQ(command.attributes, 5U);
      EXPECT_EQ(command.commandID, FourCC("prob"));
      EXPECT_EQ(command.menu.menuItemIndex, 3);
      return eventNotHandledErr;
    }
  };
  WindowRef window = MakeTestWindow();
  ShowWindow(window);
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), Probe::Handle, 1, &kCommandEvent,
                                nullptr, nullptr),
            noErr);
  HICommand command{};
  command.attributes = 5;
  command.commandID = FourCC("prob");
  command.menu.menuItemIndex = 3;
  EXPECT_EQ(ProcessHICommand(&command), eventNotHandledErr);

  EXPECT_EQ(ProcessHICommand(nullptr), paramErr);
  EXPECT_EQ(GetWindowEventTarget(nullptr), nullptr);
  EXPECT_EQ(InstallEventHandler(nullptr, Probe::Handle, 1, &kCommandEvent, nullptr, nullptr),
            paramErr);
  EXPECT_EQ(InstallEventHandler(GetApplicationEventTarget(), nullptr, 1, &kCommandEvent, nullptr,
                                nullptr),
            paramErr);
  // A handler for zero event types is refused even though the list pointer is valid.
  EXPECT_EQ(InstallEventHandler(GetApplicationEventTarget(), Probe::Handle, 0, &kCommandEvent,
                                nullptr, nullptr),
            paramErr);
  HICommand out{};
  EXPECT_EQ(GetEventParameter(nullptr, kEventParamDirectObject, typeHICommand, nullptr, sizeof out,
                              nullptr, &out),
            paramErr);
}

}  // namespace
