// The application's entry point, renamed so that the tests can call it.
#pragma once

int QuillplayMain(int argc, char* argv[]);
