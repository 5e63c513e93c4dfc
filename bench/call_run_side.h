#pragma once

// One user of a two-process call run (call_run.cpp): the program's call
// engine and call manager as start-up makes them, over a client with its
// own settings and secure store, on a private sound server of its own whose
// microphone plays a tone and whose speakers are a null sink. It tells its
// parent on stdout, a line each: "ready" (the callee, once it can be
// called), then what its speakers played during the call as JSON. The
// caller hangs up when its parent writes "end" on its stdin.

#include <QString>

namespace tazu::bench {

struct CallSide {
    bool caller = false;
    QString server;
    QString name;
    // The caller's callee.
    QString peer;
    // This side's microphone tone, and the other side's.
    int hz = 0;
    int peerHz = 0;
    // How long the speakers are measured once the other side is heard.
    int seconds = 0;
};

// Runs the side to the call's end; 0 when it was measured.
int runCallSide(const CallSide &side);

} // namespace tazu::bench
