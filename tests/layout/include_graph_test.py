"""The layering check finds what breaks the rule, and the tree keeps to it."""

import os
import pathlib
import tempfile
import unittest

import include_graph

ROOT = pathlib.Path(__file__).resolve().parents[2]


def tree(files):
    """A source tree in a temporary folder: {path: [included names]}."""
    folder = tempfile.TemporaryDirectory()
    for name, includes in files.items():
        path = pathlib.Path(folder.name, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join('#include "%s"\n' % include for include in includes) + "int x;\n")
    return folder


class Rule(unittest.TestCase):
    CASES = [
        # (file, what it includes, allowed)
        ("app/main.cpp", "platform/ui.h", True),
        ("app/main.cpp", "midiout.h", True),
        ("app/main.cpp", "midi/output.h", False),
        ("playback/midiout.cpp", "runtime/runtime.h", False),
        ("platform/midi/service.cpp", "clock/clock.h", True),
        ("platform/midi/service.cpp", "clock/wait.h", True),
        ("platform/midi/service.cpp", "runtime/clock.h", False),
        ("platform/midi/service.cpp", "common/report.h", True),
        ("platform/midi/service.cpp", "runtime/runtime.h", False),
        ("platform/ui/loop/ending.cpp", "runtime/runtime.h", False),
        ("platform/midi/midi_api.cpp", "runtime/runtime.h", True),
        ("platform/ui/api/views_api.cpp", "runtime/runtime.h", True),
        ("platform/runtime/runtime.cpp", "ui/model/state.h", True),
        ("platform/clock/clock.cpp", "runtime/runtime.h", False),
        ("platform/clock/clock.cpp", "midi/output.h", False),
        ("platform/common/report.cpp", "ui/model/feedback_lines.h", False),
        ("platform/sequencing/player.cpp", "midi/output.h", True),
        ("platform/midi/service.cpp", "ui/model/feedback_lines.h", False),
        ("platform/midi/service.cpp", "common/feedback.h", True),
        ("platform/include/platform/ui.h", "common/report.h", False),
    ]

    def test_each_case(self):
        for name, include, allowed in self.CASES:
            with self.subTest(file=name, include=include), tree({name: [include]}) as root:
                faults, _ = include_graph.check(pathlib.Path(root))
                self.assertEqual(faults == [], allowed, faults)

    def test_services_in_a_cycle(self):
        with tree({"platform/ui/a.h": ["midi/b.h"], "platform/midi/b.h": ["sequencing/c.h"],
                   "platform/sequencing/c.h": ["ui/a.h"]}) as root:
            faults, edges = include_graph.check(pathlib.Path(root))
        self.assertEqual(edges, {("ui", "midi"), ("midi", "sequencing"), ("sequencing", "ui")})
        self.assertTrue(any("cycle" in fault for fault in faults), faults)


class Tree(unittest.TestCase):
    def test_includes_run_one_way(self):
        faults, _ = include_graph.check(ROOT)
        self.assertEqual(faults, [])

    def test_no_service_calls_up(self):
        services = os.environ["QUILLPLAY_SERVICE_LIBRARIES"].split(";")
        uppers = os.environ["QUILLPLAY_UPPER_LIBRARIES"].split(";")
        self.assertEqual(include_graph.calls_up(services, uppers), [])


if __name__ == "__main__":
    unittest.main()
