#include "ui/model/now_playing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using quillplay::ui::MinutesAndSeconds;
using quillplay::ui::NowPlayingAt;
using quillplay::ui::NowPlayingText;
using quillplay::ui::ParsePlaylist;

TEST(NowPlaying, MinutesAndSeconds) {
  for (const auto& [seconds, shown] : {std::pair<std::int64_t, const char*>{0, "0:00"},
                                       {7, "0:07"},
                                       {59, "0:59"},
                                       {60, "1:00"},
                                       {92, "1:32"},
                                       {3725, "62:05"}}) {
    EXPECT_EQ(MinutesAndSeconds(seconds), shown) << seconds;
  }
}

// Three files, a second apart: which is shown, and how far it has got, as the song goes on.
TEST(NowPlaying, EachFileInTurnWithItsOwnTime) {
  const auto files = ParsePlaylist("0 1500 a.mid\n2500 0 b.syx\n3500 92400 My Song (take 2).mid\n");
  ASSERT_EQ(files.size(), 3U);
  struct Case {
    std::int64_t ms;
    const char* shown;
  };
  for (const Case& each : {
           Case{0, "a.mid (1 of 3), 0:00 / 0:01"}, Case{1400, "a.mid (1 of 3), 0:01 / 0:01"},
           Case{2000, "a.mid (1 of 3), 0:01 / 0:01"},  // the pause after it: at its end
           Case{2500, "b.syx (2 of 3), 0:00 / 0:00"}, Case{3499, "b.syx (2 of 3), 0:00 / 0:00"},
           Case{10600, "My Song (take 2).mid (3 of 3), 0:07 / 1:32"},
           Case{99000, "My Song (take 2).mid (3 of 3), 1:32 / 1:32"},  // the tail after the end
       }) {
    const auto playing = NowPlayingAt(files, each.ms);
    ASSERT_TRUE(playing) << each.ms;
    EXPECT_EQ(NowPlayingText(*playing), each.shown) << each.ms;
  }
  EXPECT_FALSE(NowPlayingAt(files, -1)) << "before the song starts";
}

TEST(NowPlaying, OneFileHasNoCountAndALongNameIsCutByItsWidth) {
  EXPECT_EQ(NowPlayingText(*NowPlayingAt(ParsePlaylist("0 5000 song.mid"), 2000)),
            "song.mid, 0:02 / 0:05");
  // 30 wide characters take 60 columns: cut to 37 columns, a whole character before the dots.
  std::string wide;
  for (int i = 0; i < 30; ++i) {
    wide += "\xe6\x9b\xb2";  // 曲
  }
  const std::string cut = NowPlayingText(*NowPlayingAt(ParsePlaylist("0 0 " + wide), 0));
  EXPECT_EQ(cut, wide.substr(0, std::size_t{18} * 3) + "..., 0:00 / 0:00");
}

TEST(NowPlaying, AMalformedDescriptionNamesNothing) {
  for (const char* text : {"", "x 1 a.mid", "0 a.mid", "0 1", "-5 1 a.mid", "0 1 a.mid\n1"}) {
    EXPECT_TRUE(ParsePlaylist(text).empty()) << text;
  }
  EXPECT_EQ(ParsePlaylist("0 1 a b.mid\n")[0].name, "a b.mid");
}

}  // namespace
