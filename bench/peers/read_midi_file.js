// Times the npm package midi-file reading files: node read_midi_file.js REPEAT FILE...
// One JSON line per file, as read_mido.py prints. The file is read inside the timed part, as the
// other readers do.
'use strict';
const fs = require('fs');
const { parseMidi } = require('midi-file');

const repeat = Number(process.argv[2]);
for (const path of process.argv.slice(3)) {
  const seconds = [];
  let events = 0;
  let ok = true;
  try {
    for (let i = 0; i < repeat; i++) {
      const start = process.hrtime.bigint();
      const song = parseMidi(fs.readFileSync(path));
      seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
      events = song.tracks.reduce((sum, track) => sum + track.length, 0);
    }
  } catch (e) {
    ok = false;
    seconds.length = 0;
  }
  console.log(JSON.stringify({ file: path, ok, events, seconds }));
}
