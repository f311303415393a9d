#pragma once

// The test provider "TESTTSP.TSP" (libTESTTSP.so): lines "Test Line %d" (UNICODE), a call model
// that walks each request through its call states and completes it after a set delay with a set
// result, a binary "wave/out" id, request 1 of the generic dialog data block, and the UI library
// "TESTTSPUI.DLL". Several instances may run (each provider id has its own lines; "Lines" under
// HKLM "Software\TestTsp\<id>", default 2).
//
// Tests steer it with text commands, in-process through TestTsp_control or over the socket
// $QLPC_RUNDIR/testtsp.sock (one SOCK_SEQPACKET message each way) when it runs in tapisrv:
//
//   seen | clear                 the TSPI calls seen so far ("TSPI_lineOpen 0", one a line)
//   delay MS | result HEX        completions: after MS ms, with this result (0x80000048 ...)
//   hold on|off | release        keep completions back until released
//   early on|off                 complete inside the TSPI call, before it returns
//   inbound DEVICE [NUMBER]      a call offered on the line (LINE_NEWCALL, OFFERING)
//   state DEVICE STATE [MODE]    the line's latest call changes state
//   linedevstate DEVICE STATE    LINE_LINEDEVSTATE
//   close DEVICE                 the provider closes the line (LINE_CLOSE)
//   gathered DEVICE DIGITS       the latest call's gathering ends with these digits
//   devspecific                  "SIZE FNV1A" of the last lineDevSpecific block
//   privileged                   tapiCallerPrivileged() during the last generic dialog block
//   detection DEVICE             the line's default media detection modes (hex)

#include <cstddef>

extern "C" {
__attribute__((visibility("default"))) int TestTsp_control(const char* command, char* answer, size_t answerSize);
}
