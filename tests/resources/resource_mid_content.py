"""Reads Resource.mid with mido, independently of our reader, and checks what the piece promises."""

import sys
import unittest

try:
    import mido
except ImportError:
    sys.exit(f"{sys.executable} cannot import mido: install python3-mido (tools/install-deps.sh does)")

GM_SYSTEM_ON = (0x7E, 0x7F, 0x09, 0x01)


def absolute(track):
    tick = 0
    for message in track:
        tick += message.time
        yield tick, message


class ResourceMid(unittest.TestCase):
    path = None

    @classmethod
    def setUpClass(cls):
        cls.song = mido.MidiFile(cls.path)

    def test_is_format_1_with_a_tempo_track_that_changes_tempo(self):
        self.assertEqual(self.song.type, 1)
        tempo_track = self.song.tracks[0]
        self.assertFalse([m for m in tempo_track if not m.is_meta], "the tempo track holds only meta")
        tempos = [m.tempo for m in tempo_track if m.type == "set_tempo"]
        self.assertGreater(len(set(tempos)), 1)

    def test_lasts_15_to_30_seconds(self):
        self.assertTrue(15 <= self.song.length <= 30, f"{self.song.length:.1f} s")

    def test_has_instrument_tracks_on_different_channels(self):
        channels = set()
        for track in self.song.tracks[1:]:
            programs = {m.channel for m in track if m.type == "program_change"}
            notes = {m.channel for m in track if m.type == "note_on"}
            if notes:
                self.assertEqual(notes, programs, f"{track.name}: one channel, with its program")
                channels |= notes
        self.assertGreaterEqual(len(channels), 2)

    def test_gm_system_on_comes_before_any_channel_message(self):
        sysex = [(tick, m) for track in self.song.tracks for tick, m in absolute(track)
                 if m.type == "sysex"]
        self.assertEqual([m.data for _, m in sysex], [GM_SYSTEM_ON])
        first_channel_tick = min(tick for track in self.song.tracks for tick, m in absolute(track)
                                 if not m.is_meta and m.type != "sysex")
        first_note_tick = min(tick for track in self.song.tracks for tick, m in absolute(track)
                              if m.type == "note_on")
        self.assertLess(sysex[0][0], first_channel_tick)
        self.assertGreaterEqual(first_note_tick, self.song.ticks_per_beat // 2)

    def test_no_key_is_struck_again_while_it_sounds(self):
        for track in self.song.tracks:
            sounding = set()
            for tick, m in absolute(track):
                key = (getattr(m, "channel", None), getattr(m, "note", None))
                if m.type == "note_on" and m.velocity > 0:
                    self.assertNotIn(key, sounding, f"{track.name} at tick {tick}")
                    sounding.add(key)
                elif m.type in ("note_off", "note_on"):
                    sounding.discard(key)
            self.assertFalse(sounding, f"{track.name}: notes left sounding")


if __name__ == "__main__":
    ResourceMid.path = sys.argv.pop(1)
    unittest.main(verbosity=2)
