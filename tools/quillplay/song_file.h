// The check of a song given on the command line, before any MIDI is touched.
#pragma once

namespace quillplay::launcher {

// True when `path` is a readable regular file that the player's reader accepts; otherwise false
// after one line on standard error naming `path` and why.
bool CheckSongFile(const char* path);

}  // namespace quillplay::launcher
