# Benchmark scenarios inside the USB tests' machine, beside theirs (guest/usb.sh, sourced first):
# the notes file of bench/gen_smf.py, played by ours and by aplaymidi to the same instrument.
scenario_usb_app_notes() { play_usb app notes; }
scenario_usb_aplaymidi_notes() { play_usb aplaymidi notes; }
