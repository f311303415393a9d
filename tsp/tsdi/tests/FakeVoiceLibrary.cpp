// A stand-in voice library with only some of the voice library's names: what the binding finds is
// bound, the rest stays a stub.

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int pv_open(const char*, int) { return 42; }
FAKE_EXPORT long ATKQ_LASTERR(int) { return 4242; }

// Built again with FAKE_FILE_VERSION set: the library then carries a version block with that
// file version, for the binding's choice by version.
#ifdef FAKE_FILE_VERSION
namespace {
[[gnu::used, gnu::section(".qlpc_version")]] const char fakeVersionBlock[] =
    "QLPC-VERSION-BLOCK-1\0"
    "\\FileVersion\0" FAKE_FILE_VERSION "\0"
    "\\ProductVersion\0" FAKE_FILE_VERSION "\0"
    "\0";
}
#endif
